// The arithmetic between the host's time values and sample numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "demux/seek_target.h"

namespace {

// Checks three conversions against worked values: a host timestamp to the sample to seek to, a
// stream position to a timestamp, and a duration in seconds to microseconds. Seek targets that are
// negative, at or past the end, or not computable become sample 0. A position without a rate or
// channel count likewise gives timestamp 0.
TEST(SeekTarget, HundredSecondStream) {
    // 4,410,000 samples at 44,100 Hz; timestamps in units of 10 microseconds.
    struct Case {
        std::int64_t timestamp;
        std::uint64_t sample;
    };
    // 9999988 works out to sample 4409994.7 and is expected as 4409995, the nearest. 9999999
    // rounds to 4410000, one past the last sample, and so goes to 0.
    const Case cases[] = {
        {100000, 44100},   {1000000, 441000}, {5000000, 2205000}, {9999999, 0},
        {10000000, 0},     {-5, 0},           {0, 0},             {10, 4},
        {9999988, 4409995}, {std::numeric_limits<std::int64_t>::max(), 0},
        {std::numeric_limits<std::int64_t>::min(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(seek_target_sample(c.timestamp, 100.0, 4410000), c.sample) << c.timestamp;
    }
}

TEST(SeekTarget, UnknownLengthAlwaysGoesToTheStart) {
    for (std::int64_t t : {0LL, 1LL, 100000LL, -1LL}) {
        EXPECT_EQ(seek_target_sample(t, 0.0, 0), 0u) << t;
        EXPECT_EQ(seek_target_sample(t, 100.0, 0), 0u) << t;
    }
    EXPECT_EQ(seek_target_sample(100000, 0.0, 4410000), 0u);  // no duration: not a finite target
    EXPECT_EQ(seek_target_sample(100000, std::nan(""), 4410000), 0u);
}

TEST(Timestamp, FromPositionWithRateAndChannelsOfTheLastFrame) {
    struct Case {
        std::int64_t position;
        std::int64_t result;
    };
    // The results follow from two truncating divisions: 882000 / (44100 * 2) = 10, then 10 *
    // 1000000 / 44100 = 226. One short of 88200 therefore gives 0.
    for (const Case& c : {Case{882000, 226}, Case{8820000, 2267}, Case{88199, 0}, Case{-882000, -226},
                          Case{0, 0}, Case{88200 * 44100LL, 1000000}}) {
        EXPECT_EQ(timestamp_for_position(c.position, 44100, 2), c.result) << c.position;
    }
}

TEST(Timestamp, BeforeAnyFrameIsZero) {
    EXPECT_EQ(timestamp_for_position(882000, 0, 0), 0);
    EXPECT_EQ(timestamp_for_position(882000, 44100, 0), 0);
    EXPECT_EQ(timestamp_for_position(-1, 0, 2), 0);
}

TEST(Duration, MicrosecondsTruncated) {
    EXPECT_EQ(duration_microseconds(2.5), 2500000);
    EXPECT_EQ(duration_microseconds(0.0), 0);
    EXPECT_EQ(duration_microseconds(1.0 / 3.0), 333333);
    EXPECT_EQ(duration_microseconds(100.0), 100000000);
}

}  // namespace
