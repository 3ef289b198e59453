// The open of a stream: libFLAC set up over the source and run through the
// metadata up to the first frame, once more without Vorbis comments when it
// could not parse one, and, for a stream that states no total, its length
// measured from its last frame. While it runs it alone hears libFLAC: its
// own listener collects STREAMINFO, hands the first Vorbis comment block
// on, shows libFLAC every later block of STREAMINFO's type as padding
// (format/metadata_walk.h), and takes a host failure as the open's failure.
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

struct OpenedStream {
    StreamInfo info;
    std::uint64_t first_frame_offset = 0;
    std::uint64_t measured_total = 0;  // 0 unless the total was measured
};

// Reads the metadata from where the source stands. Nothing when there is no
// libFLAC decoder, init fails, the metadata cannot be read, it holds no
// STREAMINFO or one with a rate or channel count of 0, or any host call
// fails. Decoding errors met go to console.
std::optional<OpenedStream> open_stream(FlacStream& flac, ByteSource& source, CommentSink* comments,
                                        ErrorConsole& console);

#endif
