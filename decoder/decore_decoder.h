// DecoreDecoder: the decode state of one open file, over libFLAC.
//
// The outside asks for the next packet and for a seek. The decoder owns
// libFLAC through FlacStream (flac_stream.h), whose I/O it permits or
// refuses by its mode (decode_mode.h); the packets through PacketBuffer
// (packet_buffer.h); and what places and recovers frames: the timeline,
// the index of intact frames met and the end of the last one. The open is
// stream_opening.h's; the seeks are in seeking.cpp.
//
// Where the stream begins: at the sample its first frame numbers when it
// was cut out of a longer one, else at 0 (stream_opening.h). Inside, samples
// are numbered as the frames number them; the host's targets and the total
// count from the stream's start.
//
// What a packet is: the PCM of at most one frame's worth of samples,
// interleaved in the packet layout (pcm_pack.h). The packets follow the
// stream's timeline (timeline.h): every intact frame arrives at its place,
// and the place of a damaged frame is silence of its length, as far as the
// next intact frame's number or the stated total proves that length.
//
// How damage is met. Whenever libFLAC reports a decoding error, stops
// inside a frame without one, or makes up silence of its own, the decoder
// takes over: it looks for the next frame itself (frame_finder.h), from the
// end of the last intact frame on, and flushes libFLAC there. A place
// counts as a frame when a sync code stands there, its header's CRC-8 holds,
// the header fits the stream and numbers a sample no earlier than the last
// intact frame's end, and libFLAC then decodes it, reading no more than the
// largest frame the stream allows, with its CRC-16 holding, and something
// that may follow a frame stands where it ends: a frame header (its sync,
// codes and CRC-8 holding), another stream's marker, a tag, or the file's
// end; a frame found just where the last intact frame ended needs none
// (that frame's CRC-16 ends there). A lone frame whose CRC-16 holds by
// chance is passed over so. A place that fails is passed over and
// the search goes on after it, so each byte is tried at most once and
// every restart moves forward. Nothing is judged by what the samples look
// like: a frame of digital silence is a frame.
//
// What a search costs: the finder reads each byte once; libFLAC reads, for
// the places that fail, at most kSearchWorkPerByte bytes per byte the
// search moved past, plus kSearchWorkFrames of the longest frames (at most
// kSearchWorkCap). Past that the search goes on after the bytes libFLAC
// read for the last place, so headers forged over megabytes cost a
// constant per byte; a frame standing among them, or within the longest
// frame after them, may be lost (its place silent). A seek reads about a
// frame per probe: libFLAC's search is stopped at a read budget (a few
// MiB) for the decoder's own, whose probes look at most two of the longest
// frames far. Until it delivers a frame, a seek has libFLAC read at most
// twice that budget in all (what the frame finder reads, once each byte, is
// not counted): a seek into damage that costs libFLAC more, such as frames
// that each fail their CRC-16, gives the end.
//
// A seek goes through libFLAC's search where the stream's frame numbers
// allow it, and begins at the target sample. When the search fails, or the
// frames are counted (stream_info.h), the decoder halves the bytes after the
// nearest intact frame met so far at or before the target (frame_index.h)
// for a frame header at or before it (frame_finder.h), restarts there and
// skips up to the target. Should the frames after any seek jump ahead, or
// end short of the stated total, before they went on in order for a second
// past the target (the landing was a false header, a frame given twice or
// a run of such copies, or lay past damage), it restarts once at that
// intact frame.
//
// Damaged metadata and joined files. When frames may hide in bytes the
// metadata claims (stream_opening.h), the first search starts at the end of
// STREAMINFO, and a frame found before the metadata's end counts only when
// a frame that numbers the sample after it, or the end of the file,
// follows it. A search from where the last intact frame ended that meets a
// "fLaC" marker and a STREAMINFO there has met a second stream: of the
// same format its frames follow the first stream's last sample (by their
// own numbers from there), else the audio ends; from then on every seek
// stays within the first stream's bytes, and a search of them stops where
// they end and joins the second stream there.
//
// A frame that libFLAC decoded intact but whose rate, depth or channel
// count differs from STREAMINFO is met as damage: its place is silence as
// far as the next frame of the stream proves, and a stream that changes
// format for good ends its audio at the change, after one scan of the rest.
//
// Containers (container.h). All of the above is native FLAC's. An Ogg
// stream is decoded by OggDecoding (ogg_decoding.h), chosen at the open:
// libogg drops damaged pages and the bytes between pages, libFLAC finds the
// next frame in the packets by itself, and the frames' numbers prove the
// silence of what was lost; the frame finder, which scans raw bytes, the
// index and the joined-stream rules never run on Ogg, whose seeks go by
// the pages' granule positions, then libFLAC's Ogg search.
//
// What ends decoding for good: a failure of the host's I/O (a read that
// stores nothing, a failed seek, a negative position or length), a frame
// that does not fit the buffer, and libFLAC running out of memory. Seeks do
// not revive it.
//
// What libFLAC may do follows from the mode: it reads, seeks, tells and
// asks for the length only while decoding or inside its own search; in any
// other mode each of its I/O callbacks refuses, so that it stops at once.
//
// Console: the first decoding error reported while the decoder is not quiet
// is printed, one line; nothing else ever is.
//
// What this relies on of libFLAC 1.4.2 (the build refuses another
// release), each pinned by a test of the bare library in
// tests/decoder/libflac_behaviour_test.cpp:
// 1. With STREAMINFO's block sizes both 0, every frame numbered by frame is
//    handed over as sample 0; both 1, frame k as sample k. The open shows
//    libFLAC a 0 as 1 (format/metadata_walk.h), so that a counted frame's
//    number reaches the decoder and places it.
// 2. Frames of 65,536 samples are decoded and handed over whole.
// 3. A frame whose CRC-16 fails is reported (FRAME_CRC_MISMATCH, LOST_SYNC
//    may follow) and not handed over.
// 4. When a frame that decodes cleanly numbers a sample past the end of the
//    last one handed over, libFLAC first hands over made-up frames of
//    silence for the gap, and then the real frame with every sample 0. The
//    made-up frames come through a frame record of their own; every decoded
//    frame outside a seek comes through one and the same record for the
//    decoder's life, seeks that land or fail included. After flush() no gap
//    is filled.
// 5. A subframe that claims at least as many wasted bits as the depth makes
//    process_single() return false, with no error reported, in READ_FRAME.
// 6. get_decode_position() is where the metadata ends once
//    process_until_end_of_metadata() has returned, and in the write callback
//    where the frame ends, inside seek_absolute() too (where the whole frame
//    ends, though it is handed over cut to begin at the target).
// 7. During seek_absolute() no metadata or error is reported, and only the
//    frame that holds the target is handed over, cut to begin at it (through
//    another record); a search that succeeds has handed it over. A search
//    that finds no such frame fails in SEEK_ERROR, from which every
//    seek_absolute() fails at once; a target at or past the stated total
//    fails at once with the state left as it was.
// 8. The end-of-stream callback is asked before every read, and a read asks
//    for at least one byte.
// 9. A VORBIS_COMMENT block that libFLAC cannot parse (a vendor length past
//    the block, more than 100,000 comments) fails the metadata when the
//    type is responded to; when it is not, the block is skipped unread.
// 10. flush() after ABORTED, SEEK_ERROR or a give-up (5) returns true and
//    leaves SEARCH_FOR_FRAME_SYNC; decoding goes on from where the source
//    is put.
// 11. A frame that fails past its header (its CRC-16, or a subframe libFLAC
//    cannot parse: LOST_SYNC or UNPARSEABLE_STREAM, reported first; or the
//    stream's end inside it, reported not at all) makes libFLAC go back to
//    just after its sync code: within its buffer when it has not read since
//    that sync code, else through the seek callback, once, to the frame's
//    offset + 2. A frame whose header fails is not gone back to. When the
//    seek callback answers ERROR, process_single() returns false in
//    SEEK_ERROR with nothing handed over, which flush() clears (10). The
//    decoder has met the error first and refuses that seek; the end inside
//    a last frame reaches the host, and decoding then meets the end.
// 12. Frames with no marker and no metadata before them: the metadata read
//    succeeds with nothing reported, and frames that state their rate and
//    depth decode; but the decode position after it lies past the first
//    frame's sync code, in a stream whose first frame is numbered past 0
//    the last, shorter frame is numbered by its own block size, and a seek
//    there fails. So libFLAC is never shown a stream without STREAMINFO:
//    the open makes one from the first verified frame (stream_opening.h).
// 13. Without STREAMINFO, a frame header that leaves its rate or depth to
//    it is reported UNPARSEABLE_STREAM and not handed over.
// 14. A STREAMINFO block shorter than its fields fails the metadata; one
//    that states a rate of 0 is read, and the frames decode by their own.
// 15. A subframe header with its padding bit set, an LPC precision code of
//    15, a negative LPC shift, a partition order the block or the order
//    does not allow, or padding before the CRC-16 that is not zero, is
//    reported LOST_SYNC; a reserved subframe type or residual method
//    UNPARSEABLE_STREAM; neither frame is handed over. The frame finder
//    passes such frames over before libFLAC decodes them
//    (format/frame_body.h).
#ifndef FLACDEC_DECODER_DECORE_DECODER_H
#define FLACDEC_DECODER_DECORE_DECODER_H

#include <FLAC/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "decoder/container.h"
#include "decoder/decode_mode.h"
#include "decoder/error_console.h"
#include "decoder/flac_stream.h"
#include "decoder/frame_index.h"
#include "decoder/ogg_decoding.h"
#include "decoder/packet_buffer.h"
#include "decoder/stream_opening.h"
#include "decoder/timeline.h"
#include "format/stream_info.h"
#include "format/stream_start.h"

class ByteSource;

// A search for the next frame has libFLAC read, for the places that fail,
// at most this many bytes per byte it has moved past, plus this many of the
// longest frames (up to a cap): garbage of the size a scratch or a bad
// sector leaves never reaches it, headers forged over megabytes do.
constexpr std::uint64_t kSearchWorkPerByte = 8;
constexpr std::uint64_t kSearchWorkFrames = 256;
constexpr std::uint64_t kSearchWorkCap = 16u << 20;

class DecoreDecoder final : private FlacStream::Listener {
public:
    // What the host is told of the stream; all 0 until it is open.
    struct StreamParameters {
        std::uint32_t sample_rate = 0;
        std::uint32_t channels = 0;
        std::uint32_t bits_per_sample = 0;
        std::uint64_t total_samples = 0;  // per channel; 0 when unknown
        bool total_measured = false;      // measured from the last frame, not stated
    };

    // A new decoder over source, or null when its packet buffer cannot be
    // had. Never throws. The libFLAC decoder may still be missing: open()
    // says so.
    static DecoreDecoder* create(ByteSource* source);
    DecoreDecoder(const DecoreDecoder&) = delete;
    DecoreDecoder& operator=(const DecoreDecoder&) = delete;
    ~DecoreDecoder() = default;

    // Reads every metadata block up to the first frame, from the "fLaC"
    // marker at marker_offset where the source stands, or from byte 0 of a
    // stream with no marker (-1) (stream_opening.h); the first Vorbis
    // comment block goes to comments. An Ogg stream is read from byte 0
    // (ogg_decoding.h). False when the stream cannot be played; the decoder
    // has then failed for good.
    bool open(CommentSink* comments, Container container, std::int32_t marker_offset) noexcept;
    StreamParameters parameters() const;

    // While set, decoding errors are not printed.
    void set_quiet(bool value) { console_.set_quiet(value); }

    // Makes the next packet ready in pcm() and pcm_bytes(): silence owed,
    // or the next intact frame from where the timeline stands. False at the
    // end of the stream and once decoding has failed for good; the view then
    // keeps the previous packet.
    bool next_packet() noexcept;
    const std::uint8_t* pcm() const { return packets_.packet(); }
    std::uint32_t pcm_bytes() const { return packets_.packet_bytes(); }

    // Moves to target_sample, which lies before the total when that is
    // known; the next packet begins there. Drops whatever was pending. Does
    // nothing once decoding has failed for good.
    void seek(std::uint64_t target_sample) noexcept;

    // The rate and channel count of the most recently decoded frame's header
    // (libFLAC's own values), 0 before the first.
    std::uint32_t frame_sample_rate() const { return flac_.get_sample_rate(); }
    std::uint32_t frame_channels() const { return flac_.get_channels(); }

private:
    // The last frame libFLAC handed over intact: where it ends.
    struct IntactEnd {
        std::uint64_t sample = 0;
        std::uint64_t offset = 0;
        bool after_frame = false;  // else where decoding began, at the open
    };
    // After a seek, until the frames have gone on in order for a second past
    // its target: a landing libFLAC's search or the decoder's own found may
    // stand in the wrong place (a frame given twice, or several in order, a
    // false sync, past damage). When the frames then jump ahead, or the
    // audio ends short of the stated total, decoding goes back, once, to the
    // index's frame at or before the target, whose followers are in order;
    // a jump met again from there is the place of damaged frames.
    struct SeekCheck {
        std::uint64_t target = 0;
        FrameIndex::Entry fallback;
        std::uint64_t settled_at = 0;  // the frames in order up to here, the check ends
    };

    explicit DecoreDecoder(ByteSource* byte_source) : source_(*byte_source), flac_(*byte_source, *this) {}

    // What libFLAC is let do (FlacStream::Listener).
    bool source_open() const override;
    // While a found frame is verified, no more in all than the longest
    // frame its block allows; past that it is damage.
    std::size_t read_allowance(std::size_t asked) override;
    // libFLAC's search stays within the first stream once a join is known.
    std::uint64_t stream_length(std::uint64_t length) const override {
        return first_stream_end_ != 0 && first_stream_end_ < length ? first_stream_end_ : length;
    }
    void bytes_read(FLAC__byte* bytes, std::uint32_t count) override;
    void host_failed() override { fail(); }
    // Places an intact frame on the timeline and packs what it delivers.
    ::FLAC__StreamDecoderWriteStatus frame(const ::FLAC__Frame* frame, const FLAC__int32* const buffer[]) override;
    void metadata(const ::FLAC__StreamMetadata& /*block*/) override {}
    void error(::FLAC__StreamDecoderErrorStatus status) override;

    // One turn of next_packet in each mode; false when no packet can come.
    bool turn(mode::Decoding& decoding);
    bool turn(mode::Resync& resync);
    bool turn(mode::EndOfAudio& end);
    bool turn(mode::LibflacSeek& seeking);
    bool turn(mode::Failed& failed);
    // A stream joined on where the last intact frame ended (joined_): of
    // the same format, its frames follow the first stream's last sample;
    // else the audio ends.
    bool join_stream(mode::Resync& resync);
    // Whether a seek has read all it may before delivering a frame; then it
    // gives the end.
    bool seek_budget_spent();

    // Whether a frame being verified has a follower (see
    // mode::Verification): else it is damage, or the host failed.
    bool is_followed(std::uint64_t end_offset);
    // Where a frame found by a search (after damage or not) counts only
    // once something that may follow a frame stands where it ends
    // (frame_follows).
    FollowerRule follower_rule(bool after_damage) const;
    // Whether the frame has STREAMINFO's rate, channel count and depth.
    bool is_of_the_stream(const ::FLAC__FrameHeader& header) const;
    // Whether frame is one libFLAC decoded, not silence it made up.
    bool is_decoded_frame(const ::FLAC__Frame* frame);
    // The first sample of a frame libFLAC decoded outside a seek, from its
    // number.
    std::uint64_t first_sample_of(const ::FLAC__FrameHeader& header) const;
    // Where a frame libFLAC hands over begins: its first sample on the
    // timeline and its byte offset.
    FrameIndex::Entry origin_of(const ::FLAC__FrameHeader& header) const;

    // Damage met while decoding: from the end of the last intact frame, or
    // past the frame being verified, a new search.
    void damage_met(const mode::Decoding& decoding);
    // A seek's search, from a frame it found or knows.
    void search_from(std::uint64_t offset, std::uint64_t min_sample) {
        mode_ = mode::Resync{offset, min_sample, {offset, 0}, false};
    }
    void search_after_damage(std::uint64_t offset, std::uint64_t min_sample) {
        mode_ = mode::Resync{offset, min_sample, {offset, 0}, true};
    }
    // libFLAC decoding again from offset, its buffer and its memory of the
    // last frame dropped. False, and decoding failed, when a host call fails.
    bool restart_at(std::uint64_t offset);
    void fail() { mode_ = mode::Failed{}; }
    bool failed() const { return std::holds_alternative<mode::Failed>(mode_); }
    std::uint64_t total_samples() const { return info_.stated_total != 0 ? info_.stated_total : measured_total_; }
    // Samples inside the decoder are numbered as the frames number them,
    // from first_sample_ on; the host's are counted from the stream's start.
    // The sample after the stated total, 0 when none is stated.
    std::uint64_t stated_end() const { return info_.stated_total != 0 ? first_sample_ + info_.stated_total : 0; }

    // Seeks (seeking.cpp). libFLAC's search for target; true when it landed
    // on the target frame.
    bool seek_with_libflac(std::uint64_t target);
    // The decoder's own: from the index's frame at or before target.
    void seek_from_the_index(std::uint64_t target, const FrameIndex::Entry& known);
    // Whether the frames have left the order a seek expects (see
    // SeekCheck); then decoding has gone back to its fallback.
    bool seek_went_astray(std::uint64_t first_sample);
    // Sends decoding back to the seek's fallback, once; false when there is none.
    bool return_to_seek_fallback();

    ByteSource& source_;  // not owned
    FlacStream flac_;
    PacketBuffer packets_;
    ErrorConsole console_;
    // An Ogg stream's decoding, which hears libFLAC while it lasts.
    std::optional<OggDecoding> ogg_;
    StreamInfo info_;
    std::uint64_t measured_total_ = 0;  // 0 unless measured
    std::uint64_t first_sample_ = 0;    // the stream's first, as its frames number it (stream_opening.h)
    // Where the metadata libFLAC read ends, when frames may hide before it:
    // a frame found before it, by any search, needs a follower.
    std::uint64_t metadata_claims_until_ = 0;
    // Files joined end to end: the start of the stream met last, what its
    // frame numbers count from, and where the first stream's frames end
    // (0 until a join is met), which bounds every seek.
    StreamStart joined_;
    std::uint64_t join_base_ = 0;
    std::uint64_t furthest_end_ = 0;  // of the frames met since the open or a seek
    std::uint64_t first_stream_samples_ = 0;  // where the first stream's samples end, once met
    std::uint64_t first_stream_end_ = 0;

    DecodeMode mode_;
    Timeline timeline_;
    IntactEnd intact_end_;
    FrameIndex index_;
    std::optional<SeekCheck> seek_check_;
    // Until a seek delivers a frame: the count of bytes libFLAC has read at
    // which it gives up (0 when none is under way).
    std::uint64_t libflac_read_ = 0;
    std::uint64_t seek_reads_until_ = 0;
    // The frame record libFLAC hands decoded frames over from (see 4 above).
    const ::FLAC__Frame* decoded_frame_record_ = nullptr;
};

#endif
