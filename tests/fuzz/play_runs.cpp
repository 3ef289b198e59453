/*
 * Cuts one recorded play into the stretches of output between its seeks, and turns a duration in
 * microseconds back into a sample count. The steps are walked once, in order, with a separate
 * counter for packets and for seeks.
 */
#include "tests/fuzz/play_runs.h"

namespace damage {

std::uint64_t total_of_duration(std::uint32_t sample_rate, std::int64_t duration) {
    if (duration <= 0) {
        return 0;
    }
    // Rounds up to undo the truncation: at 44100 Hz one sample lasts 22.67 microseconds, reported
    // as 22, and (970200 + 999999) / 1000000 gives 1 again, where a plain division gives 0.
    return (static_cast<std::uint64_t>(duration) * sample_rate + 999999) / 1000000;
}

std::vector<Run> runs_of_play(const fixture::Play& play, const std::vector<std::uint64_t>& seek_samples,
                              std::uint64_t total, std::uint64_t first_sample) {
    std::vector<Run> runs(1);
    runs[0].name = "the play from the open";
    runs[0].start = first_sample;
    std::size_t packet = 0;
    std::size_t seek = 0;
    for (const fixture::PlayStep& step : play.steps) {
        if (step.kind == fixture::PlayStep::kSeek) {
            const std::uint64_t asked = seek < seek_samples.size() ? seek_samples[seek] : 0;
            Run run;
            run.start = first_sample + (asked < total ? asked : 0);
            run.name = "seek " + std::to_string(seek) + " to sample " + std::to_string(asked) +
                       (asked < total ? "" : " (target 0, past the reported " + std::to_string(total) + ")");
            runs.push_back(run);
            ++seek;
        } else if (step.kind == fixture::PlayStep::kPacket) {
            if (step.result > 0) {
                // The counter moves on positive results alone, so the play must hold one packet
                // for each such step, or at() throws.
                const std::vector<std::uint8_t>& p = play.packets.at(packet++);
                runs.back().got.insert(runs.back().got.end(), p.begin(), p.end());
            } else {
                runs.back().ended = true;
            }
        }
    }
    return runs;
}

}  // namespace damage
