#include "decoder/pcm_pack.h"

#include <cstddef>
#include <cstring>

// Every target of the plugin is little-endian: a 16-bit value in memory
// order is the packet's byte order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "packets are little-endian");

namespace {

// One output sample, the low Width bytes of value.
template <unsigned Width>
inline void put(std::uint8_t* out, std::uint32_t value) {
    if constexpr (Width == 1) {
        *out = static_cast<std::uint8_t>(value);
    } else {
        const auto low = static_cast<std::uint16_t>(value);
        std::memcpy(out, &low, sizeof low);  // one 16-bit store
    }
}

// The interleave, for either output width and any per-sample conversion.
// Stereo, the common case, in one pass; any other channel count one channel
// at a time, a straight loop over its samples with the frame's stride.
template <unsigned Width, typename Convert>
inline void interleave(const std::int32_t* const channel_samples[], std::uint32_t channels,
                       std::uint32_t blocksize, std::uint8_t* out, Convert convert) {
    if (channels == 2) {
        const std::int32_t* left = channel_samples[0];
        const std::int32_t* right = channel_samples[1];
        for (std::uint32_t i = 0; i < blocksize; ++i) {
            put<Width>(out + 2 * Width * i, convert(left[i]));
            put<Width>(out + 2 * Width * i + Width, convert(right[i]));
        }
        return;
    }
    const std::size_t stride = std::size_t{channels} * Width;
    for (std::uint32_t c = 0; c < channels; ++c) {
        const std::int32_t* in = channel_samples[c];
        std::uint8_t* to = out + c * Width;
        for (std::uint32_t i = 0; i < blocksize; ++i) {
            put<Width>(to, convert(in[i]));
            to += stride;
        }
    }
}

}  // namespace

void pack_pcm(const std::int32_t* const channel_samples[], std::uint32_t channels,
              std::uint32_t blocksize, std::uint32_t bits, std::uint8_t* out) {
    if (bits == 8) {
        interleave<1>(channel_samples, channels, blocksize, out,
                      [](std::int32_t s) { return static_cast<std::uint32_t>(s) + 128u; });
    } else if (bits == 16) {
        interleave<2>(channel_samples, channels, blocksize, out,
                      [](std::int32_t s) { return static_cast<std::uint32_t>(s); });
    } else if (bits < 16) {
        // Shifted as unsigned: the low 16 bits are those of s * 2^shift.
        const std::uint32_t shift = 16 - bits;
        interleave<2>(channel_samples, channels, blocksize, out,
                      [shift](std::int32_t s) { return static_cast<std::uint32_t>(s) << shift; });
    } else {
        // (s + 2^(k-1)) >> k for k = bits - 16, as ((s >> (k-1)) + 1) >> 1,
        // which cannot overflow at 32 bits: floor((floor(x) + 1) / 2) =
        // floor((x + 1) / 2). Only the largest samples round up past
        // 32,767; nothing rounds below -32,768.
        const std::uint32_t shift = bits - 17;
        interleave<2>(channel_samples, channels, blocksize, out, [shift](std::int32_t s) {
            const std::int32_t rounded = ((s >> shift) + 1) >> 1;
            return static_cast<std::uint32_t>(rounded < 32767 ? rounded : 32767);
        });
    }
}
