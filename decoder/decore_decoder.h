// DecoreDecoder: the decode state of one open file, over libFLAC.
//
// The outside asks for the next packet and for a seek; libFLAC's callbacks,
// what is pending and the recovery from damage are private here.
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
// largest frame the stream allows, with its CRC-16 holding. A place that
// fails is passed over and the search goes on after it, so each byte is
// tried at most once and every restart moves forward. Nothing is judged by
// what the samples look like: a frame of digital silence is a frame.
//
// A seek goes through libFLAC's search where the stream's frame numbers
// allow it, and begins at the target sample. When the search fails, or the
// frames are counted (stream_info.h), the decoder halves the bytes after the
// nearest intact frame met so far at or before the target (frame_index.h)
// for a frame header at or before it (frame_finder.h), restarts there and
// skips up to the target. Should the frames after any seek jump ahead, or
// end short of the stated total, before they went on in order (the landing
// was a false header, a frame given twice, or lay past damage), it restarts
// once at that intact frame.
//
// What ends decoding for good: a failure of the host's I/O (a read that
// stores nothing, a failed seek, a negative position or length), a frame
// that libFLAC decoded intact but that the host could not be given (its
// rate, depth or channel count differs from STREAMINFO, or it does not fit
// the buffer), and libFLAC running out of memory. Seeks do not revive it.
//
// Console: the first decoding error reported while the decoder is not quiet
// is printed, one line; nothing else ever is.
//
// What this relies on of libFLAC 1.4.2 (the build refuses another
// release), each pinned by a test of the bare library in
// tests/decoder/libflac_behaviour_test.cpp:
// 1. With STREAMINFO's block sizes both 0, every frame numbered by frame is
//    handed over as sample 0; both 1, frame k as sample k.
// 2. Frames of 65,536 samples are decoded and handed over whole.
// 3. A frame whose CRC-16 fails is reported (FRAME_CRC_MISMATCH, LOST_SYNC
//    may follow) and not handed over.
// 4. When a frame that decodes cleanly numbers a sample past the end of the
//    last one handed over, libFLAC first hands over made-up frames of
//    silence for the gap, and then the real frame with every sample 0. The
//    made-up frames come through a frame record of their own; every decoded
//    frame outside a seek comes through one and the same record for the
//    decoder's life. After flush() no gap is filled.
// 5. A subframe that claims at least as many wasted bits as the depth makes
//    process_single() return false, with no error reported, in READ_FRAME.
// 6. In the write callback, get_decode_position() is where the frame ends.
// 7. During seek_absolute() no metadata or error is reported, and only the
//    frame that holds the target is handed over, cut to begin at it (through
//    another record); a search that succeeds has handed it over. A search that finds no such frame fails in
//    SEEK_ERROR, from which every seek_absolute() fails at once; a target at
//    or past the stated total fails at once with the state left as it was.
// 8. The end-of-stream callback is asked before every read, and a read asks
//    for at least one byte.
// 9. A VORBIS_COMMENT block that libFLAC cannot parse (a vendor length past
//    the block, more than 100,000 comments) fails the metadata when the
//    type is responded to; when it is not, the block is skipped unread.
// 10. flush() after ABORTED, SEEK_ERROR or a give-up (5) returns true and
//    leaves SEARCH_FOR_FRAME_SYNC; decoding goes on from where the source
//    is put.
#ifndef FLACDEC_DECODER_DECORE_DECODER_H
#define FLACDEC_DECODER_DECORE_DECODER_H

#include <FLAC++/decoder.h>

#include <cstdint>

#include "decoder/frame_finder.h"
#include "decoder/frame_index.h"
#include "format/stream_info.h"
#include "decoder/timeline.h"

class ByteSource;

// Where the stream's tags go: the first VORBIS_COMMENT block, as libFLAC
// parsed it, during the open.
class CommentSink {
public:
    virtual void take_comments(const ::FLAC__StreamMetadata& block) = 0;

protected:
    ~CommentSink() = default;
};

class DecoreDecoder : private FLAC::Decoder::Stream {
public:
    // What the host is told of the stream; all 0 until STREAMINFO arrived.
    struct StreamParameters {
        std::uint32_t sample_rate = 0;
        std::uint32_t channels = 0;
        std::uint32_t bits_per_sample = 0;
        std::uint64_t total_samples = 0;  // per channel; 0 when unknown
        bool total_measured = false;      // measured from the last frame, not stated
    };

    // The frame area every decoder starts with; enough for any stereo frame
    // of up to 16,383 samples delivered as 16 bits.
    static constexpr std::uint32_t kPcmBufferBytes = 65535;

    // A new decoder over source, or null when its PCM buffer cannot be had.
    // Never throws. The libFLAC decoder may still be missing: open() says so.
    static DecoreDecoder* create(ByteSource* source);
    ~DecoreDecoder() override;
    DecoreDecoder(const DecoreDecoder&) = delete;
    DecoreDecoder& operator=(const DecoreDecoder&) = delete;

    // Sets libFLAC up and reads every metadata block up to the first frame,
    // from where the source stands; the first Vorbis comment block goes to
    // comments. When libFLAC cannot parse a Vorbis
    // comment block, the metadata is read again from the stream marker
    // without Vorbis comments, so that the audio still plays. A stream whose
    // STREAMINFO states a total of 0 has its length measured from its last
    // frame (stream_length.h). False when there is no libFLAC decoder, init
    // fails, the metadata cannot be read, it holds no STREAMINFO or one with
    // a rate or channel count of 0, or any host call fails.
    bool open(CommentSink* comments) noexcept;
    const StreamParameters& parameters() const { return parameters_; }

    // While set, decoding errors are not printed.
    void set_quiet(bool value) { quiet = value; }

    // Makes the next packet ready in pcm() and pcm_bytes(): silence owed,
    // or the next intact frame from where the timeline stands. False at the
    // end of the stream and once decoding has ended for good; the view then
    // keeps the previous packet.
    bool next_packet() noexcept;
    const std::uint8_t* pcm() const { return packet; }
    std::uint32_t pcm_bytes() const { return packet_bytes; }

    // Moves to target_sample; the next packet begins there. Drops whatever
    // was pending. Does nothing once decoding has ended for good.
    void seek(std::uint64_t target_sample) noexcept;

    // The rate and channel count of the most recently decoded frame's header
    // (libFLAC's own values), 0 before the first.
    std::uint32_t frame_sample_rate() const { return get_sample_rate(); }
    std::uint32_t frame_channels() const { return get_channels(); }

private:
    // Why decoding stopped, if it did.
    enum class Stop {
        kNone,        // libFLAC decodes on
        kResync,      // look for the next frame from search.from on
        kEndOfAudio,  // no frame is left; a seek goes on from here
        kEnded,       // for good
    };
    // A pass of the search for the next frame.
    struct Search {
        std::uint64_t from = 0;        // the next offset to try
        std::uint64_t min_sample = 0;  // a frame found must begin no earlier
    };
    // The last frame libFLAC handed over intact: where it ends.
    struct IntactEnd {
        std::uint64_t sample = 0;
        std::uint64_t offset = 0;
    };

    explicit DecoreDecoder(ByteSource* byte_source);

    // libFLAC's callbacks, called only from inside open(), next_packet() and
    // seek().

    // Fills buffer with what one read of the source gives; while a found
    // frame is verified, no more in all than the largest frame. An empty
    // read (the host failed, or nothing is left though the end was not
    // reported) ends decoding: asked again, it would only give nothing again.
    ::FLAC__StreamDecoderReadStatus read_callback(FLAC__byte buffer[], size_t* bytes) noexcept override;
    // Moves the source to an absolute offset. ERROR for offsets the source
    // cannot address (2^31 and up) without passing them on, and while
    // decoding is stopped; a failed host seek ends decoding.
    ::FLAC__StreamDecoderSeekStatus seek_callback(FLAC__uint64 absolute_byte_offset) noexcept override;
    // The source's position; a negative one ends decoding.
    ::FLAC__StreamDecoderTellStatus tell_callback(FLAC__uint64* absolute_byte_offset) noexcept override;
    // The source's length; a negative one ends decoding.
    ::FLAC__StreamDecoderLengthStatus length_callback(FLAC__uint64* stream_length) noexcept override;
    // True while decoding is stopped, else whether the source is at its end;
    // a negative position or length ends decoding.
    bool eof_callback() noexcept override;
    // Places an intact frame on the timeline and packs what it delivers.
    ::FLAC__StreamDecoderWriteStatus write_callback(const ::FLAC__Frame* frame,
                                                    const FLAC__int32* const buffer[]) noexcept override;
    void metadata_callback(const ::FLAC__StreamMetadata* metadata) noexcept override;
    void error_callback(::FLAC__StreamDecoderErrorStatus status) noexcept override;

    // init() and the metadata, with Vorbis comments or without.
    bool read_metadata(bool with_comments);
    void take_stream_info(const ::FLAC__StreamMetadata_StreamInfo& block);
    bool frame_fits_the_stream(const ::FLAC__FrameHeader& header) const;
    // Where a frame libFLAC hands over begins on the timeline.
    std::uint64_t first_sample_of(const ::FLAC__FrameHeader& header) const;
    // Whether frame is one libFLAC decoded, not silence it made up.
    bool is_decoded_frame(const ::FLAC__Frame* frame);

    // Damage met: from the end of the last intact frame, or past the frame
    // being verified, a new search.
    void damage_met();
    void search_from(std::uint64_t offset, std::uint64_t min_sample);
    // Finds the next frame and has libFLAC decode from there.
    void resync();
    // libFLAC decoding again from offset, its buffer and its memory of the
    // last frame dropped. False, and decoding ended, when a host call fails.
    bool restart_at(std::uint64_t offset);
    // libFLAC's search for target; true when it landed on the target frame.
    bool seek_with_libflac(std::uint64_t target);
    // The most samples of a frame the buffer takes in the packet layout; 0
    // for a depth the packets cannot carry.
    std::uint32_t most_samples() const;
    void deliver_silence();
    void end_decoding() { stop = Stop::kEnded; }

    ByteSource* source;  // not owned
    CommentSink* comments = nullptr;  // not owned; during the open
    StreamInfo info;
    std::uint32_t packed_sample_bytes = 0;
    StreamParameters parameters_;
    bool tags_taken = false;  // the first VORBIS_COMMENT block's; later ones are ignored

    // The buffer: frame_capacity bytes for the frame that is pending, then
    // as many bytes of silence in the packet layout.
    std::uint8_t* buffer_start = nullptr;
    std::uint32_t frame_capacity = 0;
    std::uint8_t* silence = nullptr;
    // The packet last made ready.
    const std::uint8_t* packet = nullptr;
    std::uint32_t packet_bytes = 0;
    bool frame_pending = false;  // buffer_start holds frame_bytes of a frame not yet delivered
    std::uint32_t frame_bytes = 0;

    // Console.
    bool quiet = false;
    bool error_printed = false;

    // Where decoding stands.
    Stop stop = Stop::kNone;
    bool opened = false;   // the metadata has been read; errors from here on are damage
    bool seeking = false;  // inside seek_absolute
    Timeline timeline;
    IntactEnd intact_end;
    FrameIndex index;
    Search search;
    // The frame found by the search, while libFLAC decodes it for the first
    // time, and how many more bytes that may read.
    bool verifying = false;
    FrameCandidate candidate;
    std::uint32_t verify_budget = 0;
    // After a seek, until the frames go on in order past its target: a
    // landing libFLAC's search or the decoder's own found may stand in the
    // wrong place (a frame given twice, a false sync, past damage). When the
    // frames then jump ahead, or the audio ends short of the stated total,
    // decoding goes back, once, to the index's frame at or before the
    // target, whose followers are in order; a jump met again from there is
    // the place of damaged frames.
    struct SeekCheck {
        bool armed = false;
        std::uint64_t target = 0;
        FrameIndex::Entry fallback;
    };
    SeekCheck seek_check;
    // Whether the frames have left the order a seek expects (see SeekCheck);
    // then decoding has gone back to its fallback.
    bool seek_went_astray(std::uint64_t first_sample);
    // The frame record libFLAC hands decoded frames over from (see 4 above).
    const ::FLAC__Frame* decoded_frame_record = nullptr;
};

#endif
