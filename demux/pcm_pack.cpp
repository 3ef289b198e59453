#include "demux/pcm_pack.h"

namespace {

inline std::uint8_t unsigned_8(std::int32_t sample) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(sample) + 128u);
}

inline void put_16(std::uint8_t* out, std::int32_t sample) {
    const std::uint32_t bits = static_cast<std::uint32_t>(sample);
    out[0] = static_cast<std::uint8_t>(bits);
    out[1] = static_cast<std::uint8_t>(bits >> 8);
}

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
    if (channels == 1) {
        const std::int32_t* mono = channel_samples[0];
        for (std::uint32_t i = 0; i < blocksize; ++i) {
            put_16(out + 2 * i, mono[i]);
        }
        return;
    }
    if (channels == 2) {
        const std::int32_t* left = channel_samples[0];
        const std::int32_t* right = channel_samples[1];
        for (std::uint32_t i = 0; i < blocksize; ++i) {
            put_16(out + 4 * i, left[i]);
            put_16(out + 4 * i + 2, right[i]);
        }
        return;
    }
    for (std::uint32_t i = 0; i < blocksize; ++i) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            put_16(out, channel_samples[c][i]);
            out += 2;
        }
    }
}
