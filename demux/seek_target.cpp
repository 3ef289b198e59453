/*
 * Converts between sample counts, seconds and the host's time values. The functions hold no state:
 * each pins its operands inside a DoublePrecisionScope, computes in double, and pins the result
 * before the scope ends. Conversion to an integer follows outside it. The header read uses
 * duration_microseconds, and a seek passes the stream's duration and total to seek_target_sample.
 */
#include "demux/seek_target.h"

#include <cmath>

#include "demux/double_precision.h"

namespace {

constexpr double kMicrosecondsPerSecond = 1000000.0;
// 2^63: the first double past the signed 64-bit range.
constexpr double kInt64Limit = 9223372036854775808.0;

// An integer as the nearest double, rounded once: the x87 loads integers
// exactly, so the value goes through memory.
template <typename Integer>
double to_double(Integer value) {
    double d = static_cast<double>(value);
    DoublePrecisionScope::pin(d);
    return d;
}

}  // namespace

std::uint64_t seek_target_sample(std::int64_t timestamp, double duration_seconds,
                                 std::uint64_t total_samples) {
    double x;
    {
        DoublePrecisionScope scope;
        DoublePrecisionScope::pin(timestamp);
        DoublePrecisionScope::pin(duration_seconds);
        DoublePrecisionScope::pin(total_samples);
        // The timestamp's share of the duration, times ten, is the share of the samples. With 10
        // seconds and 441,000 samples, 500,000 gives 0.05, then 0.5, then sample 220,500. Adding
        // 0.5 before the floor rounds to the nearest sample.
        x = to_double(timestamp) / (duration_seconds * kMicrosecondsPerSecond);
        x = x * 10.0;
        x = x * to_double(total_samples);
        x = x + 0.5;
        DoublePrecisionScope::pin(x);
        x = std::floor(x);
        DoublePrecisionScope::pin(x);
    }
    std::int64_t target = 0;
    // A duration of 0 makes x infinite or NaN, and converting such a value, or one past the 64-bit
    // range, is undefined in C++. The target then stays 0.
    if (std::isfinite(x) && x >= -kInt64Limit && x < kInt64Limit) {
        target = static_cast<std::int64_t>(x);
    }
    // Seen as unsigned, a negative target is huge, so this one test sends targets before the start
    // and at or past the end to sample 0. With a total of 0 the result is always 0.
    if (static_cast<std::uint64_t>(target) >= total_samples) {
        target = 0;
    }
    return static_cast<std::uint64_t>(target);
}

std::int64_t timestamp_for_position(std::int64_t position, std::uint32_t sample_rate,
                                    std::uint32_t channels) {
    const std::uint32_t per_second = sample_rate * channels;
    if (per_second == 0) {
        return 0;  // no frame decoded yet: there is no rate to divide by
    }
    std::int64_t q = position / static_cast<std::int64_t>(per_second);
    double result;
    {
        DoublePrecisionScope scope;
        DoublePrecisionScope::pin(q);
        DoublePrecisionScope::pin(sample_rate);
        double x = to_double(q) + 0.5;
        DoublePrecisionScope::pin(x);
        x = std::floor(x);
        DoublePrecisionScope::pin(x);
        result = x / to_double(sample_rate) * kMicrosecondsPerSecond;
        DoublePrecisionScope::pin(result);
    }
    return static_cast<std::int64_t>(result);
}

std::int64_t duration_microseconds(double duration_seconds) {
    double microseconds;
    {
        DoublePrecisionScope scope;
        DoublePrecisionScope::pin(duration_seconds);
        microseconds = duration_seconds * kMicrosecondsPerSecond;
        DoublePrecisionScope::pin(microseconds);
    }
    // The cast drops any fraction of a microsecond.
    return static_cast<std::int64_t>(microseconds);
}

double stream_duration_seconds(std::uint64_t total_samples, std::uint32_t sample_rate) {
    // A rate of 0 is not allowed by the format; the length is then unknown.
    if (sample_rate == 0) {
        return 0.0;
    }
    double seconds;
    {
        DoublePrecisionScope scope;
        DoublePrecisionScope::pin(total_samples);
        DoublePrecisionScope::pin(sample_rate);
        // The division keeps fractions of a second: 66,150 samples at 44,100 Hz give 1.5.
        seconds = to_double(total_samples) / to_double(sample_rate);
        DoublePrecisionScope::pin(seconds);
    }
    return seconds;
}
