// The conversions between the host's time values and the stream's samples:
// time to sample, position to time, the length in seconds and in
// microseconds. IEEE double results whatever the calling thread's x87
// control word.
#ifndef FLACDEC_DEMUX_STREAM_TIME_H
#define FLACDEC_DEMUX_STREAM_TIME_H

#include <cstdint>

// The sample a seek timestamp designates. The host's seek unit is ten
// microseconds, hence the factor ten against a duration in microseconds.
// Anything outside [0, total_samples) gives 0.
std::uint64_t seek_target_sample(std::int64_t timestamp, double duration_seconds,
                                 std::uint64_t total_samples);

// The host's time value for a position, given the rate and channel count of
// the most recently decoded frame; 0 when no frame has been decoded yet.
std::int64_t timestamp_for_position(std::int64_t position, std::uint32_t sample_rate,
                                    std::uint32_t channels);

// The duration in microseconds, truncated toward zero.
std::int64_t duration_microseconds(double duration_seconds);

// The stream's length in seconds from STREAMINFO; 0 for a rate of 0.
double stream_duration_seconds(std::uint64_t total_samples, std::uint32_t sample_rate);

#endif
