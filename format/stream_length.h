// The length of a stream whose STREAMINFO states a total of 0, as an encoder
// writing to a pipe leaves it: measured from the stream's last frame.
#ifndef FLACDEC_FORMAT_STREAM_LENGTH_H
#define FLACDEC_FORMAT_STREAM_LENGTH_H

#include <cstdint>

#include "format/stream_info.h"

class ByteSource;

// The most bytes read from the end of the stream, before any ID3v1 or APEv2
// tag: two of the largest frames STREAMINFO allows, up to this cap. 1 MiB
// holds two frames of 65,536 samples of 16-bit stereo stored uncompressed,
// and any real compressed frame many times over.
constexpr std::uint32_t kLengthTailCapBytes = 1u << 20;

// Reads the end of the stream through the source and finds its last frame:
// one whose header CRC-8 and frame CRC-16 hold, whose header agrees with
// info, and which ends where the audio ends (at the end of the stream, or
// where an ID3v1 tag, an APEv2 tag or both begin). *total_samples is that
// frame's first sample plus its block size, or 0 when no such frame is found
// (a damaged or cut last frame among them, or no memory for the tail). The
// source is put back where it stood; false when any host call fails (a
// negative position or length, a failed seek, a read that stores nothing),
// and the source then stands anywhere.
bool measure_stream_length(ByteSource& source, const StreamInfo& info, std::uint64_t* total_samples);

#endif
