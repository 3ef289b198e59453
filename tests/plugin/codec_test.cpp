// The pass-through decoder "flac".
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "plugin/codec.h"
#include "tests/support/recording_host.h"

namespace {

// The loop pins the arithmetic for mono, stereo and six channels: block_align is two bytes per
// sample times the channels, so 6 channels give 12, while frame_size stays 4608 whatever the
// count.
TEST(CodecInit, DeclaresSixteenBitPcmAndAKeyFrame) {
    for (std::int32_t channels : {1, 2, 6}) {
        fakehost::reset();
        HostCodecContext ctx{};
        ctx.channels = channels;
        EXPECT_EQ(flac_codec_init(&ctx), 0);
        EXPECT_EQ(ctx.frame_size, 4608);
        EXPECT_EQ(ctx.block_align, channels * 2);
        EXPECT_EQ(ctx.coded_frame, &fakehost::host().frame);
        EXPECT_EQ(fakehost::host().frame.key_frame, 1);
        EXPECT_EQ(ctx.channels, channels);
    }
}

// With give_frame off the fake host hands out no frame, so init has to return a negative value and
// leave coded_frame null.
TEST(CodecInit, NoFrameFromTheHostIsAFailureWithoutAWriteThroughNull) {
    fakehost::reset();
    fakehost::host().give_frame = false;
    HostCodecContext ctx{};
    ctx.channels = 2;
    EXPECT_LT(flac_codec_init(&ctx), 0);
    EXPECT_EQ(ctx.coded_frame, nullptr);
}

TEST(CodecDecode, CopiesEveryByteAndConsumesTheWholeInput) {
    for (std::int32_t size : {1, 3, 4096, 65535, 1 << 20}) {
        std::vector<std::uint8_t> in(static_cast<std::size_t>(size));
        // 31 is odd, so the pattern runs through 256 different byte values before it repeats, and
        // a copy shifted by a few bytes fails the comparison.
        for (std::size_t i = 0; i < in.size(); ++i) {
            in[i] = static_cast<std::uint8_t>(i * 31 + 7);
        }
        // One guard byte past the input's size shows an overrun.
        std::vector<std::uint8_t> out(in.size() + 1, 0xEE);
        // A start value that no tested size equals: the check below passes only if the call stored
        // the size itself.
        std::int32_t out_size = -12345;
        EXPECT_EQ(flac_codec_decode(nullptr, out.data(), &out_size, in.data(), size), size);
        EXPECT_EQ(out_size, size);
        EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size()), 0);
        EXPECT_EQ(out.back(), 0xEE);
    }
}

TEST(CodecDecode, EmptyInput) {
    std::uint8_t out = 0xEE;
    std::int32_t out_size = 77;
    EXPECT_EQ(flac_codec_decode(nullptr, &out, &out_size, nullptr, 0), 0);
    EXPECT_EQ(out_size, 0);
    EXPECT_EQ(out, 0xEE);
}

// Converted to an unsigned length, a negative size would become a huge copy. INT32_MIN is among
// them because negating it does not fit in 32 bits.
TEST(CodecDecode, NegativeInputSizeConsumesAndCopiesNothing) {
    for (std::int32_t size : {-1, -4096, INT32_MIN}) {
        const std::uint8_t in[4] = {1, 2, 3, 4};
        std::uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        std::int32_t out_size = 77;
        EXPECT_EQ(flac_codec_decode(nullptr, out, &out_size, in, size), 0) << size;
        EXPECT_EQ(out_size, 0) << size;
        for (std::uint8_t b : out) {
            EXPECT_EQ(b, 0xEE) << size;
        }
    }
}

TEST(CodecClose, DoesNothing) {
    fakehost::reset();
    HostCodecContext ctx{};
    EXPECT_EQ(flac_codec_close(&ctx), 0);
    // Close has to accept a null context too.
    EXPECT_EQ(flac_codec_close(nullptr), 0);
    EXPECT_TRUE(fakehost::host().calls.empty());
}

}  // namespace
