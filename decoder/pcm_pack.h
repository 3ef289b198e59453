// Interleaving one decoded FLAC frame into the packet layout: frame-major,
// channel-minor, no header. 8-bit streams give one unsigned byte per sample
// (sample + 128); every other depth gives two bytes, signed, little-endian:
// 16-bit samples as they are, narrower ones shifted up exactly (a 12-bit s
// gives s * 16), wider ones rounded to the nearest 16-bit value with ties
// up, (s + 2^(d-17)) >> (d-16), and saturated at 32,767. No dither, so the
// output is the same bit for bit on every run and after every seek.
#ifndef FLACDEC_DECODER_PCM_PACK_H
#define FLACDEC_DECODER_PCM_PACK_H

#include <cstdint>

constexpr std::uint32_t kMinPackedDepth = 4;
constexpr std::uint32_t kMaxPackedDepth = 32;

// Bytes per sample in a packet for a stream of this depth: 1 for 8 bits, 2
// for the other depths from 4 to 32, 0 for a depth outside them.
constexpr std::uint32_t packed_bytes_per_sample(std::uint32_t bits) {
    return bits == 8 ? 1 : bits >= kMinPackedDepth && bits <= kMaxPackedDepth ? 2 : 0;
}

// Writes blocksize * channels * packed_bytes_per_sample(bits) bytes to out;
// bits must be a depth that has a packed size.
void pack_pcm(const std::int32_t* const channel_samples[], std::uint32_t channels,
              std::uint32_t blocksize, std::uint32_t bits, std::uint8_t* out);

#endif
