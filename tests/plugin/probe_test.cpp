#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/probe.h"

namespace {

struct ProbeCase {
    const char* what;
    std::string head;    // the first bytes
    std::int32_t count;  // the byte count given to the probe
    int score;
};

TEST(Probe, ScoresByMarkerAndCount) {
    const ProbeCase cases[] = {
        {"marker, 1025 bytes", "fLaC", 1025, 100},
        {"marker, 2048 bytes", "fLaC", 2048, 100},
        {"marker, exactly 1024 bytes", "fLaC", 1024, 0},
        {"marker, 4 bytes", "fLaC", 4, 0},
        {"upper case L differs", "FLAC", 2048, 0},
        {"lower case c differs", "fLac", 2048, 0},
        {"one byte off", "fLaD", 2048, 0},
        {"marker one byte late", " fLaC", 2048, 0},
        {"behind an ID3v2 tag", std::string("ID3\x04\x00\x00\x00\x00\x00\x0A", 10) + std::string(10, '\0') + "fLaC", 2048, 0},
        {"an Ogg page", "OggS", 2048, 0},
    };
    for (const ProbeCase& c : cases) {
        std::vector<std::uint8_t> buffer(4096, 0);
        std::memcpy(buffer.data(), c.head.data(), c.head.size());
        HostProbeData probe{};
        probe.buf = buffer.data();
        probe.buf_size = c.count;
        EXPECT_EQ(flac_decore_probe(&probe), c.score) << c.what;
    }
}

TEST(Probe, SmallOrNegativeCountsDoNotTouchTheBuffer) {
    for (std::int32_t count : {0, -1, -2147483647 - 1, 1, 1024}) {
        HostProbeData probe{};
        probe.buf = nullptr;  // reading it would crash
        probe.buf_size = count;
        EXPECT_EQ(flac_decore_probe(&probe), 0) << count;
    }
}

}  // namespace
