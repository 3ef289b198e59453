// The start of a FLAC stream where another one's frames end: its "fLaC"
// marker, STREAMINFO and the headers of its further metadata blocks, up to
// the last. Files joined end to end put one there.
#ifndef FLACDEC_FORMAT_STREAM_START_H
#define FLACDEC_FORMAT_STREAM_START_H

#include <cstdint>

#include "format/stream_info.h"

class ByteSource;

struct StreamStart {
    StreamInfo info;
    std::uint64_t first_frame_offset = 0;  // where its metadata ends
};

enum class StreamStartRead { kStart, kNone, kHostFailure };

// Whether a stream starts at offset: the marker, then a STREAMINFO block of
// its length, and block headers whose lengths stay within the source up to
// one flagged last. kHostFailure when a host call fails; the source then
// stands anywhere.
StreamStartRead read_stream_start(ByteSource& source, std::uint64_t offset, StreamStart* start);

#endif
