#include "demux/seek_target.h"

#include <cmath>

namespace {

constexpr double kMicrosecondsPerSecond = 1000000.0;
// 2^63: the first double past the signed 64-bit range.
constexpr double kInt64Limit = 9223372036854775808.0;

}  // namespace

std::uint64_t seek_target_sample(std::int64_t timestamp, double duration_seconds,
                                 std::uint64_t total_samples) {
    double x = static_cast<double>(timestamp) / (duration_seconds * kMicrosecondsPerSecond);
    x = x * 10.0;
    x = x * static_cast<double>(total_samples);
    x = x + 0.5;
    x = std::floor(x);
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
    const double result =
        std::floor(static_cast<double>(q) + 0.5) / sample_rate * kMicrosecondsPerSecond;
    return static_cast<std::int64_t>(result);
}

std::int64_t duration_microseconds(double duration_seconds) {
    return static_cast<std::int64_t>(duration_seconds * kMicrosecondsPerSecond);
}
