#include "demux/stream_time.h"

#include <cmath>

#include "demux/double_precision.h"

namespace {

constexpr double kMicrosecondsPerSecond = 1000000.0;
// 2^63: the first double past the signed 64-bit range.
constexpr double kInt64Limit = 9223372036854775808.0;

}  // namespace

std::uint64_t seek_target_sample(std::int64_t timestamp, double duration_seconds,
                                 std::uint64_t total_samples) {
    const double x = in_double_precision(
        [](std::int64_t t, double d, std::uint64_t total) {
            return std::floor(as_double(t) / (d * kMicrosecondsPerSecond) * 10.0 * as_double(total) + 0.5);
        },
        timestamp, duration_seconds, total_samples);
    std::int64_t target = 0;
    if (std::isfinite(x) && x >= -kInt64Limit && x < kInt64Limit) {
        target = static_cast<std::int64_t>(x);
    }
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
    const std::int64_t q = position / static_cast<std::int64_t>(per_second);
    const double result = in_double_precision(
        [](std::int64_t q_, std::uint32_t r) {
            return std::floor(as_double(q_) + 0.5) / as_double(r) * kMicrosecondsPerSecond;
        },
        q, sample_rate);
    return static_cast<std::int64_t>(result);
}

std::int64_t duration_microseconds(double duration_seconds) {
    const double microseconds = in_double_precision(
        [](double d) { return d * kMicrosecondsPerSecond; }, duration_seconds);
    return static_cast<std::int64_t>(microseconds);
}

double stream_duration_seconds(std::uint64_t total_samples, std::uint32_t sample_rate) {
    // A rate of 0 is not allowed by the format; the length is then unknown.
    if (sample_rate == 0) {
        return 0.0;
    }
    return in_double_precision(
        [](std::uint64_t total, std::uint32_t rate) { return as_double(total) / as_double(rate); },
        total_samples, sample_rate);
}
