// DecoreDecoder: the libFLAC decoder of one open file.
//
// It answers libFLAC's I/O requests from the file's ByteSource (borrowed),
// interleaves every accepted frame into its own PCM buffer, takes the stream
// parameters from STREAMINFO, hands Vorbis comment blocks to the tag
// extraction, and carries the error policy: the first decoding error ends
// decoding of the file for good, and is printed unless the decoder is quiet.
#ifndef FLACDEC_DEMUX_DECORE_DECODER_H
#define FLACDEC_DEMUX_DECORE_DECODER_H

#include <FLAC++/decoder.h>

#include <cstdint>

#include "host/host_records.h"

class ByteSource;

class DecoreDecoder : public FLAC::Decoder::Stream {
public:
    // The buffer every decoder starts with; enough for any stereo frame of
    // up to 16,383 samples delivered as 16 bits.
    static constexpr std::uint32_t kPcmBufferBytes = 65535;

    // A new decoder over source, or null when its PCM buffer cannot be had.
    // Never throws. The libFLAC decoder may still be missing: open() says so.
    static DecoreDecoder* create(ByteSource* source);
    ~DecoreDecoder() override;
    DecoreDecoder(const DecoreDecoder&) = delete;
    DecoreDecoder& operator=(const DecoreDecoder&) = delete;

    // Sets the library up and reads every metadata block up to the first
    // frame. False when there is no libFLAC decoder, init fails, or the
    // metadata cannot be read.
    bool open();

    // The callbacks are libFLAC's, called only from inside open(),
    // process_single() and seek_absolute(); they are public so that tests
    // can hand them crafted frames and blocks.

    // Fills buffer with what one read of the source gives. ABORT once an
    // error was seen or an I/O request failed, and for an empty read: at the
    // end of the source there is nothing left, and elsewhere an empty read
    // would only make the library ask again without end.
    ::FLAC__StreamDecoderReadStatus read_callback(FLAC__byte buffer[], size_t* bytes) override;
    // Moves the source to an absolute offset. ERROR for offsets the source
    // cannot address (2^31 and up) without passing them on; a failed host
    // seek also marks the decoder failed.
    ::FLAC__StreamDecoderSeekStatus seek_callback(FLAC__uint64 absolute_byte_offset) override;
    // The source's position; a negative one marks the decoder failed.
    ::FLAC__StreamDecoderTellStatus tell_callback(FLAC__uint64* absolute_byte_offset) override;
    // The source's length. A negative length is unknown: ERROR.
    ::FLAC__StreamDecoderLengthStatus length_callback(FLAC__uint64* stream_length) override;
    // True once failed, else whether the source is at its end.
    bool eof_callback() override;
    // Accepts a frame that matches STREAMINFO in rate, depth and channels
    // and fits the buffer, and packs it: 8-bit streams as unsigned bytes,
    // every other depth from 4 to 32 as 16-bit samples. Anything else is
    // ABORT and leaves pcm and pcm_bytes as they were.
    ::FLAC__StreamDecoderWriteStatus write_callback(const ::FLAC__Frame* frame,
                                                    const FLAC__int32* const buffer[]) override;
    void metadata_callback(const ::FLAC__StreamMetadata* metadata) override;
    // Records the error; the first one, unless quiet, is printed and marks
    // the decoder failed.
    void error_callback(::FLAC__StreamDecoderErrorStatus status) override;

    bool quiet = false;
    bool failed = false;
    ByteSource* source;
    std::uint32_t sample_rate = 0;
    std::uint32_t channels = 0;
    std::uint32_t bits_per_sample = 0;
    std::uint64_t total_samples = 0;
    std::uint8_t* pcm = nullptr;
    std::uint32_t pcm_bytes = 0;
    bool error_seen = false;
    double duration_seconds = 0.0;
    HostFormatContext* format_context = nullptr;
    // Set by write_callback when it accepts a frame; the demuxer clears it
    // before each process_single to learn whether that call produced one.
    bool frame_written = false;
    // Bytes at pcm: kPcmBufferBytes, or more once STREAMINFO announces frames
    // that need more (up to 8 channels of 2 bytes at 65,535 samples).
    std::uint32_t pcm_capacity = 0;

private:
    explicit DecoreDecoder(ByteSource* byte_source);
    void take_stream_info(const ::FLAC__StreamMetadata_StreamInfo& info);
};

#endif
