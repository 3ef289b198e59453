// The arithmetic between the host's time values and sample numbers. Every
// table runs under both x87 precision controls a host may leave set: 64 bits
// (what the C runtimes start with, and where double rounding shows) and 53
// bits. The answers are IEEE double's, and the caller's control word comes
// back unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "demux/double_precision.h"
#include "demux/stream_time.h"

namespace {

constexpr std::uint16_t kControlWords[] = {0x037F, 0x027F};

// Calls check(call) under each control word; call(f) runs f and fails the
// test when f leaves the control word changed.
template <typename Check>
void under_each_control_word(Check check) {
    const std::uint16_t original = x87_control_word();
    for (const std::uint16_t word : kControlWords) {
        char trace[32];
        std::snprintf(trace, sizeof trace, "control word 0x%04X", word);
        SCOPED_TRACE(trace);
        set_x87_control_word(word);
        check([word](auto f) {
            const auto result = f();
            const std::uint16_t after = x87_control_word();
            set_x87_control_word(word);
            EXPECT_EQ(after, word) << "the caller's control word was not restored";
            return result;
        });
        set_x87_control_word(original);
    }
}

TEST(SeekTarget, HundredSecondStream) {
    // 4,410,000 samples at 44,100 Hz; timestamps in units of 10 microseconds.
    // 3,500 and 6,500 land elsewhere when rounded twice.
    struct Case {
        std::int64_t timestamp;
        std::uint64_t sample;
    };
    const Case cases[] = {
        {100000, 44100},   {1000000, 441000}, {5000000, 2205000}, {9999999, 0},
        {10000000, 0},     {-5, 0},           {0, 0},             {10, 4},
        {9999988, 4409995}, {3500, 1543},     {6500, 2867},
        {std::numeric_limits<std::int64_t>::max(), 0},
        {std::numeric_limits<std::int64_t>::min(), 0},
    };
    under_each_control_word([&](auto call) {
        for (const Case& c : cases) {
            EXPECT_EQ(call([&] { return seek_target_sample(c.timestamp, 100.0, 4410000); }), c.sample)
                << c.timestamp;
        }
    });
}

TEST(SeekTarget, UnknownLengthAlwaysGoesToTheStart) {
    under_each_control_word([&](auto call) {
        for (std::int64_t t : {0LL, 1LL, 100000LL, -1LL}) {
            EXPECT_EQ(call([&] { return seek_target_sample(t, 0.0, 0); }), 0u) << t;
            EXPECT_EQ(call([&] { return seek_target_sample(t, 100.0, 0); }), 0u) << t;
        }
        // No duration: not a finite target.
        EXPECT_EQ(call([] { return seek_target_sample(100000, 0.0, 4410000); }), 0u);
        EXPECT_EQ(call([] { return seek_target_sample(100000, std::nan(""), 4410000); }), 0u);
    });
}

TEST(Timestamp, FromPositionWithRateAndChannelsOfTheLastFrame) {
    struct Case {
        std::int64_t position;
        std::int64_t result;
    };
    // 505,650,600 gives 129,999 when rounded twice.
    const Case cases[] = {{882000, 226}, {8820000, 2267},          {88199, 0},
                          {-882000, -226}, {0, 0},                  {88200 * 44100LL, 1000000},
                          {505650600, 130000}};
    under_each_control_word([&](auto call) {
        for (const Case& c : cases) {
            EXPECT_EQ(call([&] { return timestamp_for_position(c.position, 44100, 2); }), c.result)
                << c.position;
        }
    });
}

TEST(Timestamp, BeforeAnyFrameIsZero) {
    EXPECT_EQ(timestamp_for_position(882000, 0, 0), 0);
    EXPECT_EQ(timestamp_for_position(882000, 44100, 0), 0);
    EXPECT_EQ(timestamp_for_position(-1, 0, 2), 0);
}

TEST(Duration, FromStreamInfoInMicrosecondsTruncated) {
    struct Case {
        std::uint64_t total_samples;
        std::uint32_t sample_rate;
        std::int64_t microseconds;
    };
    // 1,323 and 9 samples are 29,999 and 1,124 when rounded twice; 2/3 s is
    // 666,666.67 and tells truncation from rounding.
    const Case cases[] = {
        {4410000, 44100, 100000000}, {110250, 44100, 2500000}, {1323, 44100, 30000},
        {9, 8000, 1125},             {2, 3, 666666},           {44100, 132300, 333333},
        {0, 44100, 0},               {4410000, 0, 0},
    };
    under_each_control_word([&](auto call) {
        for (const Case& c : cases) {
            EXPECT_EQ(call([&] {
                          return duration_microseconds(stream_duration_seconds(c.total_samples, c.sample_rate));
                      }),
                      c.microseconds)
                << c.total_samples << " samples at " << c.sample_rate << " Hz";
        }
    });
}

TEST(Duration, SecondsAreTheCorrectlyRoundedQuotient) {
    struct Case {
        std::uint64_t total_samples;
        std::uint32_t sample_rate;
        double seconds;  // the IEEE quotient, written out bit for bit
    };
    // 1,527 / 44,100 ends one bit higher when rounded twice.
    const Case cases[] = {
        {1527, 44100, 0x1.1ba7abd9d38e9p-5},
        {1323, 44100, 0x1.eb851eb851eb8p-6},
        {9, 8000, 0x1.26e978d4fdf3bp-10},
        {4410000, 44100, 100.0},
    };
    under_each_control_word([&](auto call) {
        for (const Case& c : cases) {
            EXPECT_EQ(call([&] { return stream_duration_seconds(c.total_samples, c.sample_rate); }), c.seconds)
                << c.total_samples << " samples at " << c.sample_rate << " Hz";
        }
    });
}

}  // namespace
