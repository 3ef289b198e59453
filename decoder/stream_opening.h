// The open of a stream: libFLAC set up over the source and run through the
// metadata up to the first frame, once more without Vorbis comments when it
// could not parse one; then where the stream begins (the first frame's
// header, and for a stream that states no total or whose first frame is
// numbered past 0, its last frame, measured from the tail). While it runs
// it alone hears libFLAC: its own listener collects STREAMINFO, hands the
// first Vorbis comment block on, has libFLAC shown the metadata as
// format/metadata_walk.h rewrites it, and takes a host failure as the
// open's failure.
#ifndef FLACDEC_DECODER_STREAM_OPENING_H
#define FLACDEC_DECODER_STREAM_OPENING_H

#include <FLAC/format.h>

#include <cstdint>
#include <optional>

#include "format/stream_info.h"

class ByteSource;
class ErrorConsole;
class FlacStream;

// Where the stream's tags go: the first VORBIS_COMMENT block, as libFLAC
// parsed it, during the open.
class CommentSink {
public:
    virtual void take_comments(const ::FLAC__StreamMetadata& block) = 0;

protected:
    ~CommentSink() = default;
};

// The first VORBIS_COMMENT block met goes to the sink, when there is one;
// the format allows one such block, and of several the first stands.
class FirstComments {
public:
    explicit FirstComments(CommentSink* sink = nullptr) : sink_(sink) {}

    void offer(const ::FLAC__StreamMetadata& block) {
        if (sink_ != nullptr && !taken_) {
            sink_->take_comments(block);
        }
        taken_ = true;
    }

private:
    CommentSink* sink_;
    bool taken_ = false;
};

struct OpenedStream {
    StreamInfo info;
    std::uint64_t first_frame_offset = 0;  // where the metadata ends
    std::uint64_t measured_total = 0;      // 0 unless the total was measured
    // The stream's first sample as its frames number it: 0, or the first
    // frame's number for a stream cut out of a longer one.
    std::uint64_t first_sample = 0;
    // Where decoding looks for its first frame, when no frame of the stream
    // numbering its first sample stands where the metadata ends: the end of
    // STREAMINFO, so that frames a damaged metadata length hid are found.
    // 0: decoding begins where the metadata ends.
    std::uint64_t search_from = 0;
};

// Reads the metadata from where the source stands: at the "fLaC" marker at
// marker_offset, or, for -1, at byte 0 of a stream with no marker. When
// there is no marker, no STREAMINFO or one libFLAC cannot read, the stream
// is the one its first verified
// frame after the metadata (format/bare_frames.h) states, and libFLAC is
// shown a marker and a STREAMINFO that say so (FlacStream::show):
// the same rate, channels and depth, the frame's block size, no total, so
// that the length is measured from the last frame. Nothing when there is no
// libFLAC decoder, init fails, the metadata cannot be read even so, no
// frame is verified or the first one leaves its rate or depth to
// STREAMINFO, STREAMINFO states a rate or channel count of 0, or any host
// call fails. Decoding errors met go to console.
std::optional<OpenedStream> open_stream(FlacStream& flac, ByteSource& source, CommentSink* comments,
                                        ErrorConsole& console, std::int32_t marker_offset);

#endif
