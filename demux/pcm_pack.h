// Interleaving one decoded FLAC frame into the packet layout: frame-major,
// channel-minor, no header. 8-bit samples become one unsigned byte (sample +
// 128), 16-bit samples two bytes, little-endian. One straight loop per depth,
// with the common channel counts unrolled.
#ifndef FLACDEC_DEMUX_PCM_PACK_H
#define FLACDEC_DEMUX_PCM_PACK_H

#include <cstddef>
#include <cstdint>

// Writes blocksize * channels bytes to out.
void pack_pcm_8(const std::int32_t* const channel_samples[], std::uint32_t channels,
                std::uint32_t blocksize, std::uint8_t* out);
// Writes blocksize * channels * 2 bytes to out.
void pack_pcm_16(const std::int32_t* const channel_samples[], std::uint32_t channels,
                 std::uint32_t blocksize, std::uint8_t* out);

#endif
