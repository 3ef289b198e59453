// The arithmetic between the host's time values and sample numbers. Every
// table runs under the x87 control words a host may leave set, and each
// call must give IEEE double's answer, hand the caller's word back unchanged
// and leave no exception flag set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/double_precision.h"
#include "demux/stream_time.h"
#include "tests/support/host_control_word.h"

namespace {

// 53 and 64 bits (what the C runtimes start with, and where double rounding
// shows), 24 bits (as Direct3D leaves it), Delphi's and C++Builder's word
// (invalid operation, zero divide and overflow unmasked), 64 bits rounding
// down and chopping, and every exception unmasked, where an inexact quotient
// alone would fault.
constexpr std::uint16_t kControlWords[] = {0x027F, 0x037F, 0x007F, 0x1332, 0x077F, 0x0F7F, 0x0340};

// Calls check(call) under each control word; call(f) runs f under that
// word alone and fails the test when f leaves the word changed or an
// exception flag set.
template <typename Check>
void under_each_control_word(Check check) {
    for (const std::uint16_t word : kControlWords) {
        char trace[32];
        std::snprintf(trace, sizeof trace, "control word 0x%04X", word);
        SCOPED_TRACE(trace);
        check([word](auto f) { return fixture::call_under_control_word(word, "the call", f); });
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

TEST(SeekTarget, HundredAndEightySecondStreamWhereTiesFallOnHalfSamples) {
    // 7,938,000 samples at 44,100 Hz: 180 x 10^6 is not a power of ten apart
    // from the duration, so t / (d x 10^6) and t / d / 10^6 differ, and
    // these timestamps fall on exact half samples, which any rounding but
    // to nearest moves down.
    struct Case {
        std::int64_t timestamp;
        std::uint64_t sample;
    };
    const Case cases[] = {
        {500, 221},         {3500, 1544},       {11500, 5072},       {18500, 8159},
        {100000, 44100},    {8999999, 3969000}, {17999998, 7937999}, {17999999, 0},
    };
    under_each_control_word([&](auto call) {
        for (const Case& c : cases) {
            EXPECT_EQ(call([&] { return seek_target_sample(c.timestamp, 180.0, 7938000); }), c.sample)
                << c.timestamp;
        }
    });
}

TEST(SeekTarget, UnknownLengthAlwaysGoesToTheStart) {
    under_each_control_word([&](auto call) {
        for (std::int64_t t : {0LL, 1LL, 100000LL, -1LL}) {
            EXPECT_EQ(call([&] { return seek_target_sample(t, 0.0, 0); }), 0u) << t;
            EXPECT_EQ(call([&] { return seek_target_sample(t, 100.0, 0); }), 0u) << t;
            EXPECT_EQ(call([&] { return seek_target_sample(t, 0.0, 4410000); }), 0u) << t;
        }
        EXPECT_EQ(call([] { return seek_target_sample(100000, std::nan(""), 4410000); }), 0u);
    });
}

TEST(Timestamp, FromPositionWithRateAndChannelsOfTheLastFrame) {
    struct Case {
        std::int64_t position;
        std::uint32_t sample_rate, channels;
        std::int64_t result;
    };
    // 505,650,600 gives 129,999 when rounded twice; 16,016,000 at 8 kHz gives
    // 125,125 at 64-bit precision, where 1001 / 8000 rounds up.
    const Case cases[] = {
        {882000, 44100, 2, 226},     {8820000, 44100, 2, 2267},     {88199, 44100, 2, 0},
        {-882000, 44100, 2, -226},   {0, 44100, 2, 0},              {88200 * 44100LL, 44100, 2, 1000000},
        {505650600, 44100, 2, 130000}, {16016000, 8000, 2, 125124}, {-16016000, 8000, 2, -125124},
        {std::numeric_limits<std::int64_t>::max(), 1, 1, std::numeric_limits<std::int64_t>::max()},
        {std::numeric_limits<std::int64_t>::min(), 1, 1, std::numeric_limits<std::int64_t>::min()},
    };
    under_each_control_word([&](auto call) {
        for (const Case& c : cases) {
            EXPECT_EQ(call([&] { return timestamp_for_position(c.position, c.sample_rate, c.channels); }),
                      c.result)
                << c.position << " at " << c.sample_rate << " Hz, " << c.channels << " channels";
        }
    });
}

TEST(Timestamp, BeforeAnyFrameIsZero) {
    under_each_control_word([&](auto call) {
        EXPECT_EQ(call([] { return timestamp_for_position(882000, 0, 0); }), 0);
        EXPECT_EQ(call([] { return timestamp_for_position(882000, 44100, 0); }), 0);
        EXPECT_EQ(call([] { return timestamp_for_position(-1, 0, 2); }), 0);
    });
}

TEST(Duration, FromStreamInfoInMicrosecondsTruncated) {
    struct Case {
        std::uint64_t total_samples;
        std::uint32_t sample_rate;
        std::int64_t microseconds;
    };
    // 1,323 samples are 29,999 when rounded twice or rounded down, 9 are
    // 1,124 when rounded twice; 2/3 s is 666,666.67 and tells truncation
    // from rounding.
    const Case cases[] = {
        {4410000, 44100, 100000000}, {110250, 44100, 2500000}, {1323, 44100, 30000},
        {9, 8000, 1125},             {2, 3, 666666},           {44100, 132300, 333333},
        {0, 44100, 0},               {4410000, 0, 0},          {0, 0, 0},
        {(std::uint64_t{1} << 36) - 1, 1, 68719476735000000},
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

TEST(Duration, MicrosecondsBeyondTheSigned64BitRangeSaturate) {
    under_each_control_word([&](auto call) {
        EXPECT_EQ(call([] { return duration_microseconds(1e300); }), std::numeric_limits<std::int64_t>::max());
        EXPECT_EQ(call([] { return duration_microseconds(-1e300); }), std::numeric_limits<std::int64_t>::min());
        EXPECT_EQ(call([] { return duration_microseconds(std::nan("")); }), 0);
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
