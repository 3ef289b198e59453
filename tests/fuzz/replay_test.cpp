// The fuzzer's inputs replayed through the built module: its seeds, and
// every input it ever found a fault with, kept in regressions/.
#include <gtest/gtest.h>


#include "tests/fuzz/seeds.h"
#include "tests/support/fixture_encoder.h"
#include "tests/support/plugin_session.h"
#include "tests/support/reference_decoder.h"

namespace {

TEST(FuzzReplay, SeedsPlayWholeAndClean) {
    fixture::load_plugin();
    for (const fuzz::Seed& seed : fuzz::seeds()) {
        const fixture::Play r = fixture::play(seed.bytes, fixture::steered_by(seed.bytes.data(), seed.bytes.size()));
        EXPECT_EQ(fixture::fault_in(r), "") << seed.name;
        EXPECT_TRUE(r.stream_made) << seed.name;
        // Whole: every frame, as a bare libFLAC decode gives it.
        const fixture::ReferenceStream ref = fixture::reference_decode(seed.bytes);
        const fixture::Play d = fixture::play(seed.bytes);
        ASSERT_TRUE(ref.ok) << seed.name;
        ASSERT_FALSE(ref.frames.empty()) << seed.name;
        ASSERT_EQ(d.packets.size(), ref.frames.size()) << seed.name;
        for (std::size_t i = 0; i < d.packets.size(); ++i) {
            EXPECT_EQ(d.packets[i], ref.frames[i].pcm) << seed.name << ", packet " << i;
        }
    }
}

TEST(FuzzReplay, KeptInputsPlayClean) {
    fixture::load_plugin();
    bool listed = false;
    const std::vector<fixture::KeptInput> kept = fixture::kept_inputs(FUZZ_REGRESSIONS_DIR, &listed);
    ASSERT_TRUE(listed) << FUZZ_REGRESSIONS_DIR;
    for (const fixture::KeptInput& input : kept) {
        testing::internal::CaptureStdout();  // the console lines of decoding errors
        const fixture::Play r = fixture::play(input.bytes, fixture::steered_by(input.bytes.data(), input.bytes.size()));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(fixture::fault_in(r), "") << input.name;
    }
    if (kept.empty()) {
        GTEST_SKIP() << "no kept inputs";
    }
}

}  // namespace
