// Where decoding can start again after damage: the first place, at or after
// an offset, where a frame header stands that the stream could hold. The
// decoder then has libFLAC decode the frame there, which checks its CRC-16;
// only a frame that passes both is taken as intact.
#ifndef FLACDEC_DEMUX_FRAME_FINDER_H
#define FLACDEC_DEMUX_FRAME_FINDER_H

#include <cstdint>

#include "demux/frame_header.h"
#include "demux/stream_info.h"

class ByteSource;

struct FrameCandidate {
    std::uint64_t offset = 0;
    FrameHeader header;
};

enum class FrameSearch { kFound, kEndOfStream, kHostFailure };

// Reads the source from offset from on, once, and stops at the first sync
// code whose header's CRC-8 holds, that fits the stream (header_fits_stream),
// whose block has at most most_samples samples and whose first sample is at
// least min_first_sample. The source then stands anywhere. kHostFailure when
// a host call fails or a read stores nothing before the end.
FrameSearch find_next_frame(ByteSource& source, const StreamInfo& info, std::uint32_t most_samples,
                            std::uint64_t from, std::uint64_t min_first_sample, FrameCandidate* found);

#endif
