// Seeking through the built module: the next packet is the frame after the
// one that holds the target sample, equal to the reference's PCM of it.
#include <gtest/gtest.h>

#include "tests/support/fixture_encoder.h"
#include "tests/support/plugin_session.h"
#include "tests/support/reference_decoder.h"

namespace {

// Host seek units per second.
constexpr std::int64_t kUnits = 100000;

struct SeekCase {
    std::int64_t timestamp;
    std::size_t next_frame;  // the reference frame the next packet must equal
};

void check_seeks(const fixture::Fixture& f, const std::vector<SeekCase>& cases, const std::string& what) {
    const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
    ASSERT_TRUE(ref.ok);
    fixture::load_plugin();
    standin::MediaFile file;
    ASSERT_EQ(file.open_memory(f.bytes.data(), f.bytes.size()), standin::OpenStatus::kOk);
    for (const SeekCase& c : cases) {
        EXPECT_EQ(file.seek(c.timestamp), 0);
        EXPECT_EQ(file.context()->seek_record->seek_timestamp, c.timestamp);
        std::vector<std::uint8_t> pcm;
        ASSERT_GT(file.read_packet(&pcm), 0) << what << ", seek to " << c.timestamp;
        ASSERT_LT(c.next_frame, ref.frames.size());
        EXPECT_EQ(pcm, ref.frames[c.next_frame].pcm) << what << ", seek to " << c.timestamp;
    }
}

fixture::Fixture ten_seconds(unsigned seek_spacing, unsigned blocksize = 4096, bool stated = true) {
    fixture::StreamShape shape;
    shape.samples = 441000;
    shape.blocksize = blocksize;
    shape.seek_point_spacing = seek_spacing;
    shape.state_total_samples = stated;
    return fixture::make(shape);
}

TEST(Seek, LandsAfterTheFrameHoldingTheTarget) {
    // 10 s, 441,000 samples in frames of 4,096. The factor ten in the host's
    // arithmetic makes a timestamp t (in 10 microsecond units) the sample
    // t / 100,000 s into the stream.
    const std::vector<SeekCase> cases = {
        {kUnits * 5, 441000 / 2 / 4096 + 1},  // 5 s: sample 220,500 in frame 53
        {0, 1},                                // sample 0: resume with the second frame
        {kUnits * 9, 396900 / 4096 + 1},
        {kUnits / 10, 4410 / 4096 + 1},
        {4096 * kUnits / 44100 + 1, 2},        // the first sample of frame 1 (rounded)
        {kUnits * 10, 1},                      // the duration or more: sample 0
        {-1, 1},
        {kUnits * 3, 132300 / 4096 + 1},       // and backwards again
    };
    check_seeks(ten_seconds(44100), cases, "with a seek table");
    check_seeks(ten_seconds(0), cases, "without a seek table");
    check_seeks(ten_seconds(0, 1152), {{kUnits * 5, 220500 / 1152 + 1}, {0, 1}}, "frames of 1,152");
}

TEST(Seek, UnstatedLengthAlwaysGoesToTheStart) {
    check_seeks(ten_seconds(0, 4096, false), {{kUnits * 5, 1}, {0, 1}, {kUnits, 1}}, "length 0");
}

TEST(Seek, AfterTheEndOfTheStreamDecodingResumes) {
    const fixture::Fixture f = ten_seconds(0);
    const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
    ASSERT_TRUE(ref.ok);
    fixture::load_plugin();
    standin::MediaFile file;
    ASSERT_EQ(file.open_memory(f.bytes.data(), f.bytes.size()), standin::OpenStatus::kOk);
    std::vector<std::uint8_t> pcm;
    while (file.read_packet(&pcm) > 0) {
    }
    EXPECT_EQ(file.read_packet(&pcm), -1);
    // 2 s is sample 88,200, in frame 21: the frames from 22 on follow.
    EXPECT_EQ(file.seek(kUnits * 2), 0);
    for (std::size_t k = 88200 / 4096 + 1; k < 88200 / 4096 + 4; ++k) {
        pcm.clear();  // read_packet appends
        ASSERT_GT(file.read_packet(&pcm), 0) << "frame " << k;
        EXPECT_EQ(pcm, ref.frames[k].pcm) << "frame " << k;
    }
}

}  // namespace
