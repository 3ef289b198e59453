#include "standin/plghost/stream_info_depth.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace standin {

unsigned stream_info_depth(const std::string& path) {
    // The marker, a 4-byte block header, then STREAMINFO: 2 + 2 bytes of
    // block sizes, 3 + 3 of frame sizes, 20 bits of rate, 3 of channels - 1,
    // 5 of bits per sample - 1.
    std::uint8_t head[8 + 14];
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return 0;
    }
    const std::size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    constexpr std::uint8_t kStreamInfo = 0;
    constexpr std::uint32_t kStreamInfoLength = 34;
    const std::uint32_t length = (std::uint32_t{head[5]} << 16) | (std::uint32_t{head[6]} << 8) | head[7];
    if (got != sizeof head || std::memcmp(head, "fLaC", 4) != 0 || (head[4] & 0x7F) != kStreamInfo ||
        length != kStreamInfoLength) {
        return 0;
    }
    return (((head[8 + 12] & 0x01u) << 4) | (head[8 + 13] >> 4)) + 1;
}

}  // namespace standin
