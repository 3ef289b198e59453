// DecoreDecoder: the decode state of one open file, over libFLAC.
//
// The outside asks for the next packet and for a seek; everything between
// the two (libFLAC's callbacks, what is pending, the error policy) is
// private here.
//
// What a packet is: the PCM of at most one frame's worth of samples,
// interleaved in the packet layout (pcm_pack.h). The packets of a file
// follow its timeline without a hole: every intact frame arrives, and the
// place of a frame that is damaged (lost sync, bad header, CRC mismatch) is
// filled with silence of exactly its length, as far as the next intact
// frame's sample number (or the stream's stated total, at its end) proves
// that length. A decoding error therefore costs only the frames it hit.
//
// What still ends decoding of the file for good: a failure of the host's
// I/O (a read that stores nothing, a failed seek, a negative position or
// length), and a frame that the host could not be given (its rate, depth or
// channel count differs from STREAMINFO, or it does not fit the buffer).
//
// A seek resumes at the target sample: the first packet after it is the
// rest of the frame that holds the target. A seek that libFLAC cannot carry
// out (a seek table that points elsewhere, damage near the target) is not
// fatal: decoding restarts at the end of the last intact frame, or at the
// first frame when the target lies before it, and skips up to the target.
//
// Console: the first decoding error reported while the decoder is not quiet
// is printed, one line; nothing else ever is.
#ifndef FLACDEC_DEMUX_DECORE_DECODER_H
#define FLACDEC_DEMUX_DECORE_DECODER_H

#include <FLAC++/decoder.h>

#include <cstdint>

#include "host/host_records.h"

class ByteSource;

class DecoreDecoder : private FLAC::Decoder::Stream {
public:
    // What STREAMINFO says of the stream; all 0 until it has arrived.
    struct StreamParameters {
        std::uint32_t sample_rate = 0;
        std::uint32_t channels = 0;
        std::uint32_t bits_per_sample = 0;
        std::uint32_t max_blocksize = 0;
        std::uint64_t total_samples = 0;  // per channel, stated or measured; 0 when unknown
        double duration_seconds = 0.0;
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

    // Sets libFLAC up and reads every metadata block up to the first frame;
    // Vorbis comments go into format_context's tag fields. A stream whose
    // STREAMINFO states a total of 0 has its length measured from its last
    // frame (stream_length.h); when none is found the total stays 0. False
    // when there is no libFLAC decoder, init fails, the metadata cannot be
    // read, it holds no STREAMINFO or one with a rate or channel count of 0,
    // or the host's I/O fails while the length is measured.
    bool open(HostFormatContext* format_context) noexcept;
    const StreamParameters& parameters() const { return stream; }

    // While set, decoding errors are not printed.
    void set_quiet(bool value) { quiet = value; }

    // Makes the next packet ready in pcm() and pcm_bytes(): the rest of a
    // seek's target frame, the silence for a damaged frame, or the next
    // decoded frame. False at the end of the stream and once decoding has
    // ended for good; the view then keeps the previous packet.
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

    // Whether there is a libFLAC decoder, and finishing it.
    using FLAC::Decoder::Stream::finish;
    using FLAC::Decoder::Stream::is_valid;

private:
    explicit DecoreDecoder(ByteSource* byte_source);

    // libFLAC's callbacks, called only from inside open(), next_packet() and
    // seek().

    // Fills buffer with what one read of the source gives. An empty read
    // (the host failed, or nothing is left though the end was not reported)
    // is ABORT and ends decoding: asked again, it would only give nothing
    // again.
    ::FLAC__StreamDecoderReadStatus read_callback(FLAC__byte buffer[], size_t* bytes) noexcept override;
    // Moves the source to an absolute offset. ERROR for offsets the source
    // cannot address (2^31 and up) without passing them on; a failed host
    // seek ends decoding.
    ::FLAC__StreamDecoderSeekStatus seek_callback(FLAC__uint64 absolute_byte_offset) noexcept override;
    // The source's position; a negative one ends decoding.
    ::FLAC__StreamDecoderTellStatus tell_callback(FLAC__uint64* absolute_byte_offset) noexcept override;
    // The source's length; a negative one ends decoding.
    ::FLAC__StreamDecoderLengthStatus length_callback(FLAC__uint64* stream_length) noexcept override;
    // True once decoding has ended, else whether the source is at its end.
    bool eof_callback() noexcept override;
    // Places a frame on the timeline (see the file comment) and packs it.
    ::FLAC__StreamDecoderWriteStatus write_callback(const ::FLAC__Frame* frame,
                                                    const FLAC__int32* const buffer[]) noexcept override;
    void metadata_callback(const ::FLAC__StreamMetadata* metadata) noexcept override;
    void error_callback(::FLAC__StreamDecoderErrorStatus status) noexcept override;

    void take_stream_info(const ::FLAC__StreamMetadata_StreamInfo& info);
    bool frame_fits_the_stream(const ::FLAC__FrameHeader& header) const;
    // Whether silence up to a frame beginning at first_sample, count samples
    // long, stays within what the stream can hold.
    bool gap_is_proven(std::uint64_t first_sample, std::uint32_t count) const;
    // Decoding again from offset, with libFLAC's buffer and its memory of the
    // last frame dropped. False when the host's seek fails.
    bool restart_at(std::uint64_t offset);
    // At the end of the stream: silence for a damaged last frame.
    bool pad_damaged_end();
    void deliver_silence();
    void end_decoding() { failed = true; }
    // Bytes one sample of every channel takes in a packet; 0 before STREAMINFO.
    std::uint32_t packed_frame_bytes() const;

    ByteSource* source;  // not owned
    HostFormatContext* format_context = nullptr;  // not owned; receives the tags
    StreamParameters stream;
    ::FLAC__StreamMetadata_StreamInfo stream_info{};  // as it came, for measuring the length
    // What proves a damaged frame's length at the end, and a gap's: the
    // total STREAMINFO states. A measured total comes from the last frame's
    // number, as a gap does, so it proves nothing more than the gap itself.
    std::uint64_t stated_total() const { return stream_info.total_samples; }

    // The buffer: frame_capacity bytes for the frame that is pending, then
    // as many bytes of silence in the packet layout.
    std::uint8_t* buffer_start = nullptr;
    std::uint32_t frame_capacity = 0;
    std::uint8_t* silence = nullptr;

    // The packet last made ready.
    const std::uint8_t* packet = nullptr;
    std::uint32_t packet_bytes = 0;

    // The decode state of the open file.
    bool quiet = false;
    bool failed = false;          // decoding has ended for good
    bool seeking = false;         // inside seek_absolute
    bool error_printed = false;
    bool error_since_frame = false;  // a decoding error came after the last frame placed
    std::uint64_t next_sample = 0;     // where the next packet begins on the timeline
    std::uint64_t silence_pending = 0; // samples of silence due before the pending frame
    bool frame_pending = false;        // buffer_start holds a packed frame not yet delivered
    std::uint32_t frame_bytes = 0;
    // Where the last intact frame that libFLAC handed over ends, in bytes and
    // in samples: the place to decode again from (see write_callback).
    std::uint64_t good_end_offset = 0;
    std::uint64_t good_end_sample = 0;
    std::uint64_t first_frame_offset = 0;  // where the audio begins
    // Frames placed by counting their samples from the first frame on, as
    // libFLAC's numbers are of no use (see take_stream_info); a seek then
    // decodes from the first frame and skips up to the target, and a damaged
    // frame's place cannot be proven.
    bool frames_counted = false;
    std::uint64_t counted_sample = 0;  // where the next frame libFLAC hands over begins
    bool resync_requested = false;
    std::uint64_t resync_offset = 0;
};

#endif
