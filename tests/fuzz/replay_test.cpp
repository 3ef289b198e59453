// The fuzzer's inputs replayed through the built module: its seeds, and
// every input it ever found a fault with, kept in regressions/.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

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
    std::error_code error;
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FUZZ_REGRESSIONS_DIR, error)) {
        if (!entry.is_regular_file() || entry.path().filename() == "README") {
            continue;
        }
        const std::vector<std::uint8_t> bytes = fixture::read_file(entry.path().string());
        testing::internal::CaptureStdout();  // the console lines of decoding errors
        const fixture::Play r = fixture::play(bytes, fixture::steered_by(bytes.data(), bytes.size()));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(fixture::fault_in(r), "") << entry.path().filename().string();
        ++replayed;
    }
    ASSERT_FALSE(error) << FUZZ_REGRESSIONS_DIR << ": " << error.message();
    if (replayed == 0) {
        GTEST_SKIP() << "no kept inputs";
    }
}

}  // namespace
