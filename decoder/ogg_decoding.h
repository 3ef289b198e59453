// OggDecoding: the decode state of an Ogg FLAC stream, libFLAC's Ogg
// decoding over the byte source. DecoreDecoder hands it an open of an Ogg
// stream and every packet and seek after; it borrows the decoder's
// FlacStream, whose libFLAC it hears for its own life, and its packets.
//
// Damage. libogg drops a page whose CRC fails, and bytes between pages, so
// what is lost is lost by pages: libFLAC meets the next intact page's
// frames. A frame cut by a lost page fails its CRC-16 and libFLAC finds the
// next frame in the packets by itself. The frames' numbers place what is
// left on the timeline, the gap silence. libFLAC 1.4.2 fills a gap in the
// frame numbers with frames of silence of its own and zeroes the real frame
// after them, all in the read of that real frame: those made-up frames are
// not delivered, and the zeroed frame is decoded again through libFLAC's
// search for its first sample, unless it lies wholly behind the play (a
// copy of an earlier page). A frame of digital silence looks like made-up
// silence, but is the last frame of its read: it is placed as any frame.
// The native frame finder, which scans raw bytes, never runs on Ogg.
//
// Seeks. With a total known, the decoder's own search by the pages'
// granule positions (format/ogg_page.h) finds a page before the target in
// a few probes, whatever the length; decoding begins there and the
// timeline skips up to the target. Should the first frame decoded from
// there begin past the target (a granule position that lied), or with no
// total, libFLAC's Ogg search takes over, bounded by a read budget; when
// it finds no frame for the target (damage there, or past the budget), the
// stream is decoded from its start and the timeline skips up to the target.
// A landing that meets no frame before the end (a page header found there
// that was none of the stream's, and lost pages after it) goes the same way.
#ifndef FLACDEC_DECODER_OGG_DECODING_H
#define FLACDEC_DECODER_OGG_DECODING_H

#include <cstdint>
#include <optional>

#include "decoder/flac_stream.h"
#include "decoder/stream_opening.h"
#include "decoder/timeline.h"
#include "format/stream_info.h"

class ByteSource;
class ErrorConsole;
class PacketBuffer;

class OggDecoding final : private FlacStream::Listener {
public:
    OggDecoding(FlacStream& flac, ByteSource& source, PacketBuffer& packets, ErrorConsole& console)
        : flac_(flac), source_(source), packets_(packets), console_(console), scope_(flac, *this) {}
    OggDecoding(const OggDecoding&) = delete;
    OggDecoding& operator=(const OggDecoding&) = delete;
    ~OggDecoding() = default;

    // Reads the header packets from byte 0; the first Vorbis comment packet
    // goes to comments. False when the source holds no Ogg FLAC stream at
    // its start, the stream cannot be played, or a host call fails.
    bool open(CommentSink* comments);
    const StreamInfo& info() const { return info_; }
    // The last page's granule position, for a stream that states no total;
    // else 0.
    std::uint64_t measured_total() const { return measured_total_; }

    // As DecoreDecoder's.
    bool next_packet();
    void seek(std::uint64_t target_sample);

private:
    enum class Mode { kFailed, kMetadata, kDecoding, kSeeking, kEnd };

    bool read_metadata(bool with_comments);
    bool turn();
    // Decoding from a page before target, found by granule positions;
    // false when none is known (no total, or the host failed).
    bool land_before(std::uint64_t target);
    // libFLAC's search for target; true when it handed the frame over.
    bool search(std::uint64_t target);
    // libFLAC's search, else decoding from the start.
    void search_or_start_over(std::uint64_t target);
    // Decoding goes on from the stream's start.
    void decode_from_start();
    // The zeroed frame that followed libFLAC's own silence, again.
    void decode_again(std::uint64_t first_sample);
    // A frame that may be libFLAC's silence: of zeros, where the last one ended.
    bool is_made_up(const ::FLAC__Frame& frame) const;
    // The first frame after a landing by granule positions begins past the
    // target: libFLAC's search for it is owed.
    bool landed_past(std::uint64_t first_sample);
    // What is_made_up took for libFLAC's silence was a real frame of digital silence: placed as any frame.
    void place_digital_silence();
    void fail() { mode_ = Mode::kFailed; }

    bool source_open() const override {
        return mode_ == Mode::kMetadata || mode_ == Mode::kDecoding || mode_ == Mode::kSeeking;
    }
    std::size_t read_allowance(std::size_t asked) override;
    std::uint64_t stream_length(std::uint64_t length) const override { return length; }
    void bytes_read(FLAC__byte* bytes, std::uint32_t count) override;
    void host_failed() override { fail(); }
    ::FLAC__StreamDecoderWriteStatus frame(const ::FLAC__Frame* frame, const FLAC__int32* const buffer[]) override;
    void metadata(const ::FLAC__StreamMetadata& block) override;
    void error(::FLAC__StreamDecoderErrorStatus status) override;

    FlacStream& flac_;
    ByteSource& source_;
    PacketBuffer& packets_;
    ErrorConsole& console_;
    FlacStream::ListenerScope scope_;

    Mode mode_ = Mode::kFailed;
    FirstComments comments_;
    bool stream_info_seen_ = false;
    StreamInfo info_;
    std::uint32_t serial_ = 0;  // of the logical stream played
    std::uint64_t measured_total_ = 0;
    Timeline timeline_;
    std::uint32_t seek_budget_ = 0;  // bytes libFLAC's search may still read
    std::uint64_t bytes_read_ = 0;   // by libFLAC, all told
    // Where the last frame libFLAC handed over ends: a frame of silence it
    // makes up begins there.
    std::uint64_t handed_end_ = 0;
    bool made_up_met_ = false;  // since the last real frame
    // Where what is_made_up took for libFLAC's silence begins, and its
    // samples. libFLAC makes its silence up in the read of the frame after
    // it: such frames that are the last of a read were a real frame of
    // digital silence.
    std::uint64_t made_up_first_ = 0;
    std::uint32_t made_up_samples_ = 0;
    std::optional<std::uint64_t> again_;  // a zeroed frame's first sample, to decode again
    std::optional<std::uint64_t> again_failed_;  // whose search found nothing
    // A landing by granule positions, until its first frame: the target.
    std::optional<std::uint64_t> landing_for_;
    // A landing past its target: libFLAC's search for it is owed.
    std::optional<std::uint64_t> search_owed_;
};

#endif
