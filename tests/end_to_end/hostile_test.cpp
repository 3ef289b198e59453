// Files that strangers made: whatever the bytes, the host sees a bounded
// number of packets, a negative end, and one release of its byte stream.
#include <gtest/gtest.h>

#include "tests/support/fixture_encoder.h"
#include "tests/support/plugin_session.h"

namespace {

void expect_contained(const std::vector<std::uint8_t>& bytes, std::size_t max_packets, const std::string& what) {
    // The console lines the damage causes are captured away; a failure
    // still fails the test, and names the case once capturing is removed.
    const fixture::Delivery d = fixture::deliver_all(bytes, static_cast<int>(max_packets) + 1);
    EXPECT_LE(d.packets.size(), max_packets) << what;
    EXPECT_EQ(d.misuses, 0) << what;
    if (bytes.size() <= 1024) {
        // Too short for the probe: the host never opens it.
        EXPECT_EQ(d.releases, 0) << what;
        return;
    }
    EXPECT_LT(d.final_result, 0) << what;
    EXPECT_EQ(d.releases, 1) << what;
}

fixture::Fixture tagged() {
    fixture::Spec spec;
    spec.samples = 12000;
    spec.blocksize = 1024;
    spec.seek_point_spacing = 4096;
    spec.comments = {"TITLE=x", "ARTIST=\xC3\xA9", "DATE=2000"};
    fixture::RawBlock padding;
    padding.type = fixture::kBlockPadding;
    padding.payload.resize(1200);
    spec.extra_blocks = {padding};
    return fixture::make(spec);
}

TEST(Hostile, CutAtEveryByteOfTheMetadata) {
    const fixture::Fixture f = tagged();
    testing::internal::CaptureStdout();
    for (std::size_t n = 0; n <= f.metadata_end + 8; ++n) {
        expect_contained(fixture::cut(f.bytes, n), 0, "cut at " + std::to_string(n));
    }
    testing::internal::GetCapturedStdout();
}

TEST(Hostile, EveryMetadataByteInverted) {
    const fixture::Fixture f = tagged();
    testing::internal::CaptureStdout();
    for (std::size_t at = 4; at < f.metadata_end; ++at) {
        std::vector<std::uint8_t> bytes = f.bytes;
        fixture::flip_byte(bytes, at);
        expect_contained(bytes, f.frame_offsets.size() * 2, "byte " + std::to_string(at));
    }
    testing::internal::GetCapturedStdout();
}

TEST(Hostile, FrameHeadersSubframesAndCrcsDamaged) {
    const fixture::Fixture f = tagged();
    const std::size_t frames = f.frame_offsets.size();
    testing::internal::CaptureStdout();
    for (std::size_t k : {std::size_t{0}, frames / 2, frames - 1}) {
        const std::size_t start = f.frame_offsets[k];
        const std::size_t end = k + 1 < frames ? f.frame_offsets[k + 1] : f.bytes.size();
        for (std::size_t at : {start, start + 1, start + 2, start + 4, start + 8, (start + end) / 2, end - 2, end - 1}) {
            std::vector<std::uint8_t> bytes = f.bytes;
            fixture::flip_byte(bytes, at);
            expect_contained(bytes, frames, "frame " + std::to_string(k) + " byte " + std::to_string(at));
        }
    }
    testing::internal::GetCapturedStdout();
}

TEST(Hostile, CommentLengthsPointingPastTheBlock) {
    fixture::Spec spec;
    spec.samples = 5000;
    fixture::RawBlock lying = fixture::vorbis_comment_block({"TITLE=abc", "GENRE=def"});
    // The second entry's length claims far more than the block holds.
    const std::size_t second = 4 + 15 + 4 + 4 + 9;
    lying.payload[second] = 0xFF;
    lying.payload[second + 1] = 0xFF;
    spec.extra_blocks = {lying};
    testing::internal::CaptureStdout();
    expect_contained(fixture::make(spec).bytes, 1000, "lying entry length");
    testing::internal::GetCapturedStdout();
}

}  // namespace
