// What the host sees of damaged and foreign files, and of its own failures.
#include <gtest/gtest.h>

#include "standin/ctformat/standin_format.h"
#include "tests/support/fixture_encoder.h"
#include "tests/support/plugin_session.h"
#include "tests/support/reference_decoder.h"

namespace {

fixture::Fixture plain(std::uint64_t samples = 40000) {
    fixture::StreamShape shape;
    shape.samples = samples;
    shape.blocksize = 4096;
    return fixture::make(shape);
}

TEST(Errors, OnlyAnErrorWhileTheFirstPacketIsReadIsPrintedAndDecodingGoesOn) {
    const fixture::Fixture f = plain();
    const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
    struct Case {
        std::size_t frame;
        const char* console;
    };
    const Case cases[] = {
        {0, fixture::kCrcMismatchLine},
        {4, ""},  // later errors are quiet
        {f.frame_offsets.size() - 1, ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        const fixture::Play d = fixture::play(fixture::damage_frame_crc(f, c.frame));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console) << "frame " << c.frame;
        EXPECT_EQ(d.final_result, -1);
        // The whole timeline arrives (what it holds is the damage table's).
        EXPECT_EQ(d.all_pcm().size(), ref.all_pcm().size()) << "frame " << c.frame;
        EXPECT_EQ(d.releases, 1);
        EXPECT_EQ(d.misuses, 0);
    }
}

TEST(Errors, AFileOfDamageAloneEndsAfterOnePassOverIt) {
    // Frame-like noise (sync codes everywhere) after the first frames: each
    // false sync is an error, and decoding ends at the end of the bytes.
    const fixture::Fixture f = plain();
    std::vector<std::uint8_t> bytes(f.bytes.begin(), f.bytes.begin() + static_cast<long>(f.frame_offsets[2]));
    for (int i = 0; i < 200000; ++i) {
        bytes.push_back(i % 2 == 0 ? 0xFF : static_cast<std::uint8_t>(0xF8 | (i & 1)));
    }
    testing::internal::CaptureStdout();
    const fixture::Play d = fixture::play(bytes);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(d.packets.size(), 2u);
    EXPECT_EQ(d.final_result, -1);
    EXPECT_EQ(d.releases, 1);
}

TEST(Errors, NoPacketFromTheHost) {
    // A failed open releasing the stream once is in the entry points' tests.
    const fixture::Fixture f = plain();
    fixture::load_plugin();
    standin::MediaFile file;
    ASSERT_EQ(file.open_memory(f.bytes.data(), f.bytes.size()), standin::OpenStatus::kOk);
    std::vector<std::uint8_t> pcm;
    standin_fail_new_packet_at(2);
    EXPECT_GT(file.read_packet(&pcm), 0);
    EXPECT_EQ(file.read_packet(&pcm), -2);
    file.close();
    EXPECT_EQ(file.stream_releases(), 1);
    EXPECT_EQ(file.stream_misuses(), 0);
}

TEST(Errors, NotFlacAtAllIsNotOpened) {
    // No demuxer takes it, and nothing is opened.
    fixture::load_plugin();
    standin::MediaFile file;
    const std::vector<std::uint8_t> text(4000, 'a');
    EXPECT_EQ(file.open_memory(text.data(), text.size()), standin::OpenStatus::kNotRecognised);
}

TEST(Errors, CutAtEveryFrameBoundaryDeliversTheWholeFramesBefore) {
    // Also after a damaged frame earlier on: that error does not make the
    // missing end a damaged last frame to be filled.
    const fixture::Fixture f = plain(20000);
    const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
    ASSERT_TRUE(ref.ok);
    constexpr std::size_t kIntact = SIZE_MAX;
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::size_t damaged;
        std::size_t first_cut;
    };
    for (const Case& c : {Case{f.bytes, kIntact, 1}, Case{fixture::damage_frame_crc(f, 1), 1, 3}}) {
        for (std::size_t k = c.first_cut; k < f.frame_offsets.size(); ++k) {
            testing::internal::CaptureStdout();
            const fixture::Play d = fixture::play(fixture::cut(c.bytes, f.frame_offsets[k]));
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(d.packets.size(), k) << "cut before frame " << k << ", damaged " << c.damaged;
            for (std::size_t i = 0; i < k; ++i) {
                const std::vector<std::uint8_t>& pcm = ref.frames[i].pcm;
                EXPECT_EQ(d.packets[i], i == c.damaged ? std::vector<std::uint8_t>(pcm.size(), 0) : pcm)
                    << "cut before frame " << k << ", packet " << i;
            }
            EXPECT_EQ(d.final_result, -1);
            EXPECT_EQ(d.releases, 1);
        }
    }
}

}  // namespace
