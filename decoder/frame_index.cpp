/*
 * Keeps a bounded table of samples and byte offsets in rising order: add() appends only past the
 * last entry, so at_or_before() can halve its range without any sorting.
 */
#include "decoder/frame_index.h"

void FrameIndex::reset(Entry first_frame, std::uint64_t spacing) {
    entries_[0] = first_frame;
    count_ = 1;
    spacing_ = spacing > 0 ? spacing : 1;
}

void FrameIndex::add(Entry frame) {
    if (count_ == 0 || frame.sample < entries_[count_ - 1].sample + spacing_) {
        return;
    }
    if (count_ == kCapacity) {
        // Entries 0, 2, up to 254 move down to 0 to 127 in place; the first frame stays, and
        // neighbours now lie at least two old spacings apart, as the doubled spacing requires.
        for (std::size_t i = 0; 2 * i < kCapacity; ++i) {
            entries_[i] = entries_[2 * i];
        }
        count_ = kCapacity / 2;
        spacing_ *= 2;
        if (frame.sample < entries_[count_ - 1].sample + spacing_) {
            return;
        }
    }
    entries_[count_++] = frame;
}

FrameIndex::Entry FrameIndex::at_or_before(std::uint64_t sample) const {
    if (count_ == 0) {
        return {};
    }
    std::size_t lo = 0;
    std::size_t hi = count_;  // entries_[lo].sample <= sample < entries_[hi].sample, or lo is the first
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (entries_[mid].sample <= sample) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return entries_[lo];
}
