// The interleave of decoded frames into the packet layout, against the
// fixture's plain loop and on numbers a person can check.
#include <gtest/gtest.h>

#include <vector>

#include "decoder/pcm_pack.h"
#include "tests/support/fixture_encoder.h"

namespace {

// Each case goes through pack_pcm and is compared byte for byte with a result written out by hand,
// so these expectations do not depend on the fixture.
TEST(PcmPack, ExampleFrames) {
    struct Case {
        unsigned bits;
        // One inner vector per channel. All channels of a case must have the same length, since
        // the block size is taken from the first.
        std::vector<std::vector<std::int32_t>> samples;
        std::vector<std::uint8_t> bytes;
    };
    // 8-bit samples are stored unsigned with 128 added, so -128, 0 and 127 become 0x00, 0x80 and
    // 0xFF. 16-bit samples are stored low byte first, all channels of one instant together: {1,
    // -2} and {0x1234, -32768} begin 01 00 34 12.
    const Case cases[] = {
        {8, {{-128, 0, 127}}, {0x00, 0x80, 0xFF}},
        {16, {{1, -2}, {0x1234, -32768}}, {0x01, 0x00, 0x34, 0x12, 0xFE, 0xFF, 0x00, 0x80}},
        {8, {{-1, 5}, {1, -5}}, {0x7F, 0x81, 0x85, 0x7B}},
        {16, {{32767}, {-1}, {256}}, {0xFF, 0x7F, 0xFF, 0xFF, 0x00, 0x01}},
        {8, {{1}, {2}, {3}, {4}, {5}, {6}}, {129, 130, 131, 132, 133, 134}},
        {16, {{1, 2}, {3, 4}, {5, -6}}, {1, 0, 3, 0, 5, 0, 2, 0, 4, 0, 0xFA, 0xFF}},
        {8, {{1, -1}, {2, -2}, {3, -3}}, {129, 130, 131, 127, 126, 125}},
    };
    for (const Case& c : cases) {
        std::vector<const std::int32_t*> pointers;
        for (const auto& ch : c.samples) {
            pointers.push_back(ch.data());
        }
        // A poison byte past the end shows an overrun.
        std::vector<std::uint8_t> out(c.bytes.size() + 1, 0xEE);
        const auto channels = static_cast<std::uint32_t>(c.samples.size());
        const auto blocksize = static_cast<std::uint32_t>(c.samples[0].size());
        pack_pcm(pointers.data(), channels, blocksize, c.bits, out.data());
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end() - 1), c.bytes);
        EXPECT_EQ(out.back(), 0xEE);
    }
}

TEST(PcmPack, EveryDepthAsSixteenBits) {
    // The extremes of each depth, and one LSB either side of a rounding tie
    // (a sample ending in binary 1000...0 below the kept bits), on both signs.
    for (unsigned bits : {4u, 5u, 12u, 15u, 17u, 18u, 20u, 24u, 31u, 32u}) {
        // 64-bit arithmetic, because at 32 bits the shift gives 2^31, which an int32_t cannot
        // hold.
        const std::int64_t most = (std::int64_t{1} << (bits - 1)) - 1;
        std::vector<std::int64_t> wanted = {-most - 1, -most, -1, 0, 1, most - 1, most};
        if (bits > 16) {
            // Half of one 16-bit step in units of the source depth: at 24 bits a step is 256 and
            // half is 128.
            const std::int64_t half = std::int64_t{1} << (bits - 17);
            // Ties just above zero, in the middle of the range, in the topmost step, where
            // rounding up would pass 32767, and from a negative base.
            for (const std::int64_t base : {std::int64_t{0}, std::int64_t{5} << (bits - 16), most + 1 - 2 * half,
                                            -(std::int64_t{7} << (bits - 16))}) {
                for (const std::int64_t lsb : {-1, 0, 1}) {
                    wanted.push_back(base + half + lsb);
                    wanted.push_back(-(base + half) + lsb);
                }
            }
        }
        std::vector<std::int32_t> samples;
        for (std::int64_t v : wanted) {
            // At 17 bits the topmost tie is 65,535, the largest sample, so the value one above it
            // does not fit and is dropped.
            if (v >= -most - 1 && v <= most) {
                samples.push_back(static_cast<std::int32_t>(v));
            }
        }
        // Through the mono, stereo and any-channel loops alike.
        for (std::uint32_t channels : {1u, 2u, 3u}) {
            // The division drops samples that do not fill a last block: of 7 samples, stereo packs
            // 6. The mono pass still covers them all.
            const std::uint32_t blocksize = static_cast<std::uint32_t>(samples.size()) / channels;
            std::vector<std::vector<std::int32_t>> planes(channels);
            std::vector<std::int32_t> interleaved;
            for (std::uint32_t i = 0; i < blocksize; ++i) {
                for (std::uint32_t c = 0; c < channels; ++c) {
                    planes[c].push_back(samples[i * channels + c]);
                    interleaved.push_back(samples[i * channels + c]);
                }
            }
            // Gathered only once the planes are full, since push_back may move a plane's data.
            std::vector<const std::int32_t*> pointers;
            for (const auto& p : planes) {
                pointers.push_back(p.data());
            }
            std::vector<std::uint8_t> out(interleaved.size() * 2 + 1, 0xEE);
            pack_pcm(pointers.data(), channels, blocksize, bits, out.data());
            EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end() - 1),
                      fixture::packed_pcm(interleaved.data(), interleaved.size(), bits))
                << bits << " bits, " << channels << " channels";
            EXPECT_EQ(out.back(), 0xEE) << bits << " bits, " << channels << " channels";
        }
    }
}

TEST(PcmPack, RoundingRuleExamples) {
    // The rule itself, on numbers a person can check.
    struct Case {
        std::int32_t sample;
        unsigned bits;
        std::int32_t value;
    };
    // Narrow depths are scaled up: 1 of 12 bits becomes 16. Wider ones round to the nearest step
    // with ties going upward, so at 24 bits 128 gives 1, -128 gives 0 and -129 gives -1. The top
    // is clamped: 65535 of 17 bits would round to 32768 and stays 32767.
    const Case cases[] = {
        {-2048, 12, -32768}, {2047, 12, 32752},   {1, 12, 16},          {-8, 4, -32768},
        {127, 24, 0},        {128, 24, 1},        {-129, 24, -1},       {-128, 24, 0},
        {383, 24, 1},        {384, 24, 2},        {8388607, 24, 32767}, {8388479, 24, 32767},
        {-8388608, 24, -32768}, {2147483647, 32, 32767}, {-2147483647 - 1, 32, -32768},
        {32767, 32, 0},      {32768, 32, 1},      {65535, 17, 32767},   {65534, 17, 32767},
        {-65536, 17, -32768},
    };
    for (const Case& c : cases) {
        // The fixture's rule is held to the written numbers too, so that a mistake it shared with
        // pack_pcm would show.
        EXPECT_EQ(fixture::sample_as_16_bits(c.sample, c.bits), c.value) << c.sample << " of " << c.bits << " bits";
        const std::int32_t* plane = &c.sample;
        std::uint8_t out[2];
        pack_pcm(&plane, 1, 1, c.bits, out);
        // The cast brings back the sign: bytes 0x00 and 0x80 join to 32768, which as an int16_t is
        // -32768.
        EXPECT_EQ(static_cast<std::int16_t>(out[0] | (out[1] << 8)), c.value) << c.sample << " of " << c.bits << " bits";
    }
}

}  // namespace
