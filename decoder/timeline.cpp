#include "decoder/timeline.h"

Timeline::Timeline(std::uint64_t first_sample, std::uint64_t stated_end, std::uint32_t sample_rate,
                   std::uint32_t block_size)
    : stated_end_(stated_end),
      unproven_gap_limit_(kUnprovenGapSeconds * sample_rate),
      block_size_(block_size),
      end_(first_sample) {}

bool Timeline::gap_is_proven(std::uint64_t first_sample, std::uint64_t frame_end) const {
    if (stated_end_ != 0) {
        return frame_end <= stated_end_;
    }
    return first_sample - end_ <= unproven_gap_limit_;
}

Timeline::Placement Timeline::place(std::uint64_t first_sample, std::uint32_t samples) {
    const std::uint64_t frame_end = first_sample + samples;
    // Met again or not, an intact frame after damage puts that damage
    // before it, not at the end.
    damage_since_frame_ = false;
    last_frame_end_ = frame_end;
    if (frame_end <= end_) {
        return {};
    }
    Placement placement;
    if (first_sample < end_) {
        placement.skip = static_cast<std::uint32_t>(end_ - first_sample);
    } else if (first_sample > end_ && gap_is_proven(first_sample, frame_end)) {
        silence_ += first_sample - end_;
    }
    placement.deliver = samples - placement.skip;
    end_ = frame_end;
    return placement;
}

void Timeline::end_of_audio() {
    // Measured from the last intact frame met, so that a seek into a
    // damaged end gives what the play gives from there.
    if (damage_since_frame_ && stated_end_ > end_ && stated_end_ - last_frame_end_ <= block_size_) {
        silence_ += stated_end_ - end_;
        end_ = stated_end_;
    }
    damage_since_frame_ = false;
}

void Timeline::seek(std::uint64_t target) {
    end_ = target;
    last_frame_end_ = 0;
    silence_ = 0;
    damage_since_frame_ = false;
}

std::uint32_t Timeline::take_silence(std::uint32_t most) {
    const std::uint32_t samples = silence_ < most ? static_cast<std::uint32_t>(silence_) : most;
    silence_ -= samples;
    return samples;
}
