#include "demux/pcm_pack.h"

#include <array>
#include <cstring>
#include <utility>

namespace {

inline std::uint8_t unsigned_8(std::int32_t sample) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(sample) + 128u);
}

inline void put_16(std::uint8_t* out, std::uint32_t bits) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // One 16-bit store; the two byte stores are not always merged.
    const std::uint16_t low = static_cast<std::uint16_t>(bits);
    std::memcpy(out, &low, sizeof low);
#else
    out[0] = static_cast<std::uint8_t>(bits);
    out[1] = static_cast<std::uint8_t>(bits >> 8);
#endif
}

// The interleave itself, for any per-sample conversion to 16 bits.
template <typename Convert>
inline void interleave_16(const std::int32_t* const channel_samples[], std::uint32_t channels,
                          std::uint32_t blocksize, std::uint8_t* out, Convert convert) {
    if (channels == 1) {
        const std::int32_t* mono = channel_samples[0];
        for (std::uint32_t i = 0; i < blocksize; ++i) {
            put_16(out + 2 * i, convert(mono[i]));
        }
        return;
    }
    if (channels == 2) {
        const std::int32_t* left = channel_samples[0];
        const std::int32_t* right = channel_samples[1];
        for (std::uint32_t i = 0; i < blocksize; ++i) {
            put_16(out + 4 * i, convert(left[i]));
            put_16(out + 4 * i + 2, convert(right[i]));
        }
        return;
    }
    for (std::uint32_t i = 0; i < blocksize; ++i) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            put_16(out, convert(channel_samples[c][i]));
            out += 2;
        }
    }
}

// Rounds a sample of 17 to 32 bits to 16: (s + 2^(Bits-17)) >> (Bits-16).
// One loop per depth, so that the shift and the bias are constants and the
// stereo loop keeps every value in a register. At 32 bits s + 2^15 could
// overflow: halving first gives the same result, since
// floor((floor(s / 2) + 2^14) / 2^15) = floor((s + 2^15) / 2^16). Only the
// largest samples round up past 32,767; nothing rounds below -32,768.
template <unsigned Bits>
void pack_wide(const std::int32_t* const channel_samples[], std::uint32_t channels,
               std::uint32_t blocksize, std::uint8_t* out) {
    constexpr int kPreShift = Bits == 32 ? 1 : 0;
    constexpr int kShift = static_cast<int>(Bits) - 16 - kPreShift;
    constexpr std::int32_t kHalf = std::int32_t{1} << (kShift - 1);
    // GCC would load a constant bound anew in every iteration; a bound it
    // cannot see through stays in a register.
    std::int32_t most = 32767;
#if defined(__GNUC__)
    __asm__("" : "+r"(most));
#endif
    interleave_16(channel_samples, channels, blocksize, out, [most](std::int32_t sample) {
        const std::int32_t rounded = ((sample >> kPreShift) + kHalf) >> kShift;
        return static_cast<std::uint32_t>(rounded > most ? most : rounded);
    });
}

using PackWide = void (*)(const std::int32_t* const[], std::uint32_t, std::uint32_t, std::uint8_t*);

template <std::size_t... Offsets>
constexpr std::array<PackWide, sizeof...(Offsets)> wide_packers(std::index_sequence<Offsets...>) {
    return {{&pack_wide<17 + Offsets>...}};
}

// Depths 17 to 32, in order.
constexpr std::array<PackWide, 16> kWidePackers = wide_packers(std::make_index_sequence<16>{});

}  // namespace

void pack_pcm_8(const std::int32_t* const channel_samples[], std::uint32_t channels,
                std::uint32_t blocksize, std::uint8_t* out) {
    if (channels == 1) {
        const std::int32_t* mono = channel_samples[0];
        for (std::uint32_t i = 0; i < blocksize; ++i) {
            out[i] = unsigned_8(mono[i]);
        }
        return;
    }
    if (channels == 2) {
        const std::int32_t* left = channel_samples[0];
        const std::int32_t* right = channel_samples[1];
        for (std::uint32_t i = 0; i < blocksize; ++i) {
            out[2 * i] = unsigned_8(left[i]);
            out[2 * i + 1] = unsigned_8(right[i]);
        }
        return;
    }
    for (std::uint32_t i = 0; i < blocksize; ++i) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            *out++ = unsigned_8(channel_samples[c][i]);
        }
    }
}

void pack_pcm_16(const std::int32_t* const channel_samples[], std::uint32_t channels,
                 std::uint32_t blocksize, std::uint8_t* out) {
    interleave_16(channel_samples, channels, blocksize, out,
                  [](std::int32_t sample) { return static_cast<std::uint32_t>(sample); });
}

void pack_pcm_16_from_narrow(const std::int32_t* const channel_samples[], std::uint32_t channels,
                             std::uint32_t blocksize, std::uint32_t bits, std::uint8_t* out) {
    const std::uint32_t shift = 16 - bits;
    // Shifted as unsigned: the low 16 bits are those of s * 2^shift.
    interleave_16(channel_samples, channels, blocksize, out,
                  [shift](std::int32_t sample) { return static_cast<std::uint32_t>(sample) << shift; });
}

void pack_pcm_16_from_wide(const std::int32_t* const channel_samples[], std::uint32_t channels,
                           std::uint32_t blocksize, std::uint32_t bits, std::uint8_t* out) {
    kWidePackers[bits - 17](channel_samples, channels, blocksize, out);
}

void pack_pcm(const std::int32_t* const channel_samples[], std::uint32_t channels,
              std::uint32_t blocksize, std::uint32_t bits, std::uint8_t* out) {
    if (bits == 8) {
        pack_pcm_8(channel_samples, channels, blocksize, out);
    } else if (bits == 16) {
        pack_pcm_16(channel_samples, channels, blocksize, out);
    } else if (bits < 16) {
        pack_pcm_16_from_narrow(channel_samples, channels, blocksize, bits, out);
    } else {
        pack_pcm_16_from_wide(channel_samples, channels, blocksize, bits, out);
    }
}
