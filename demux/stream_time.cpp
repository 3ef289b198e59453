#include "demux/stream_time.h"

#include <cmath>
#include <limits>

#include "platform/double_precision.h"

namespace {

constexpr double kMicrosecondsPerSecond = 1000000.0;
// 2^63: the first double past the signed 64-bit range.
constexpr double kInt64Limit = 9223372036854775808.0;

// x truncated toward zero, saturated at the ends of the signed 64-bit range;
// not a number gives 0.
std::int64_t truncated(double x) {
    if (std::isnan(x)) {
        return 0;
    }
    if (x >= kInt64Limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (x < -kInt64Limit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(x);
}

}  // namespace

std::uint64_t seek_target_sample(std::int64_t timestamp, double duration_seconds,
                                 std::uint64_t total_samples) {
    return in_double_precision(
        [](std::int64_t t, double d, std::uint64_t total) -> std::uint64_t {
            // Without a length every seek goes to the start; without a
            // duration there is nothing to divide by.
            if (total == 0 || !(d > 0.0)) {
                return 0;
            }
            const double x = std::floor(as_double(t) / (d * kMicrosecondsPerSecond) * 10.0 * as_double(total) + 0.5);
            if (!(x >= -kInt64Limit && x < kInt64Limit)) {
                return 0;
            }
            const auto target = static_cast<std::uint64_t>(static_cast<std::int64_t>(x));
            return target < total ? target : 0;
        },
        timestamp, duration_seconds, total_samples);
}

std::int64_t timestamp_for_position(std::int64_t position, std::uint32_t sample_rate,
                                    std::uint32_t channels) {
    const std::uint32_t per_second = sample_rate * channels;
    if (per_second == 0) {
        return 0;  // no frame decoded yet: there is no rate to divide by
    }
    const std::int64_t q = position / static_cast<std::int64_t>(per_second);
    return in_double_precision(
        [](std::int64_t q_, std::uint32_t r) {
            return truncated(std::floor(as_double(q_) + 0.5) / as_double(r) * kMicrosecondsPerSecond);
        },
        q, sample_rate);
}

std::int64_t duration_microseconds(double duration_seconds) {
    return in_double_precision([](double d) { return truncated(d * kMicrosecondsPerSecond); },
                               duration_seconds);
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
