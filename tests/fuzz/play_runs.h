// A play of the damage fuzzer cut into runs, the way both oracles (native
// and Ogg) judge it: the run from the open, and one from each seek on.
#ifndef FLACDEC_TESTS_FUZZ_PLAY_RUNS_H
#define FLACDEC_TESTS_FUZZ_PLAY_RUNS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/player.h"

namespace damage {

struct Run {
    std::string name;
    std::uint64_t start = 0;
    std::vector<std::uint8_t> got;
    bool ended = false;  // a read gave a negative result: the delivery is all there is
};

// The sample count an open reported, from its duration in microseconds: the
// duration is the total's time truncated to whole microseconds, and a
// microsecond is less than a sample, so the total is the one sample count at
// or just past it.
std::uint64_t total_of_duration(std::uint32_t sample_rate, std::int64_t duration);

// The play's runs, each from the sample it must begin at: the stream's first
// (first_sample) plus the sample its seek asked for (seek_samples, in
// order), or the first when the seek asked for one at or past the total.
std::vector<Run> runs_of_play(const fixture::Play& play, const std::vector<std::uint64_t>& seek_samples,
                              std::uint64_t total, std::uint64_t first_sample);

}  // namespace damage

#endif
