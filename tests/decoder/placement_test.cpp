// Where a seek restarts from: the frame index of a long play, held to the
// spread it promises after it has thinned itself many times over.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "decoder/frame_index.h"

namespace {

// The samples of the entries an index keeps after frames of this length,
// met in order from the first, one second apart at the start as the
// decoder asks; each entry's offset checked to be its frame's.
std::vector<std::uint64_t> entries_after_play(std::uint32_t frame_samples, std::uint64_t frames) {
    FrameIndex index;
    index.reset({0, 100, frame_samples}, 44100);
    for (std::uint64_t k = 1; k < frames; ++k) {
        index.add({k * frame_samples, 100 + 3 * k * frame_samples, frame_samples});
    }
    std::vector<std::uint64_t> entries;
    for (std::uint64_t k = 0; k < frames; ++k) {
        const FrameIndex::Entry e = index.at_or_before(k * frame_samples);
        EXPECT_EQ(e.offset, 100 + 3 * e.sample) << frame_samples;
        if (entries.empty() || entries.back() != e.sample) {
            entries.push_back(e.sample);
        }
    }
    EXPECT_EQ(entries.size(), index.size()) << frame_samples;
    return entries;
}

TEST(FrameIndex, EntriesStayEvenlySpreadThroughEveryThinning) {
    // An hour and more of frames. Every entry kept stands at least the grown
    // spacing after the one before it, and none much further: a seek into
    // any part of the stream restarts about as near its target as into any
    // other. The last stretch, after the last entry, is left out.
    struct Case {
        std::uint32_t frame_samples;
        std::uint64_t frames;
    };
    for (const Case& c : {Case{4096, 3600 * 44100 / 4096}, Case{1152, 100000}, Case{4608, 2 * 3600 * 44100 / 4608}}) {
        const std::vector<std::uint64_t> entries = entries_after_play(c.frame_samples, c.frames);
        ASSERT_GT(entries.size(), FrameIndex::kCapacity / 2) << c.frame_samples;
        std::vector<std::uint64_t> gaps(entries.size());
        std::adjacent_difference(entries.begin(), entries.end(), gaps.begin());
        const auto [narrowest, widest] = std::minmax_element(gaps.begin() + 1, gaps.end());
        EXPECT_LT(*widest, *narrowest * 3 / 2) << c.frame_samples << ": gaps of " << *narrowest << " to " << *widest;
    }
}

}  // namespace
