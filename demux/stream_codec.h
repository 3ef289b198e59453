// The codec that the demuxer's stream names: the type and id under which the
// pass-through decoder registers, so that the host pairs the two.
#ifndef FLACDEC_DEMUX_STREAM_CODEC_H
#define FLACDEC_DEMUX_STREAM_CODEC_H

#include <cstdint>

constexpr std::int32_t kFlacCodecType = 1;
constexpr std::uint32_t kFlacCodecId = 0xF0464C44u;

#endif
