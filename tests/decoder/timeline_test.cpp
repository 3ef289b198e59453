// The timeline's rules as tables of spans: frames given as (first sample,
// length), damage, the end of the audio and seeks, and what each comes to
// (silence owed, samples skipped, samples delivered).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/frame_index.h"
#include "decoder/timeline.h"

namespace {

// One event of a play and what the timeline must answer.
struct Event {
    enum Kind { kFrame, kDamage, kEnd, kSeek } kind;
    std::uint64_t first_sample = 0;  // kFrame; the target for kSeek
    std::uint32_t samples = 0;       // kFrame
    // What must follow: silence owed after the event, and for a frame the
    // samples skipped and delivered.
    std::uint64_t silence = 0;
    std::uint32_t skip = 0;
    std::uint32_t deliver = 0;
};

Event frame(std::uint64_t first, std::uint32_t samples, std::uint64_t silence, std::uint32_t skip,
            std::uint32_t deliver) {
    return {Event::kFrame, first, samples, silence, skip, deliver};
}
Event damage() { return {Event::kDamage}; }
Event end(std::uint64_t silence) { return {Event::kEnd, 0, 0, silence}; }
Event seek(std::uint64_t target) { return {Event::kSeek, target}; }

constexpr std::uint32_t kRate = 1000;  // so five seconds are 5,000 samples
constexpr std::uint32_t kBlock = 100;

TEST(Timeline, PlacesFramesOwesSilenceForProvenGapsAndNeverCutsAnIntactFrame) {
    struct Case {
        const char* what;
        std::uint64_t stated_total;
        std::vector<Event> events;
        std::uint64_t first_sample = 0;  // as the frames number the stream's start
    };
    const Case cases[] = {
        {"frames in order", 300, {frame(0, 100, 0, 0, 100), frame(100, 100, 0, 0, 100), frame(200, 100, 0, 0, 100)}},
        {"a damaged frame between two", 300,
         {frame(0, 100, 0, 0, 100), damage(), frame(200, 100, 100, 0, 100), end(0)}},
        {"a damaged first frame", 300, {damage(), frame(100, 100, 100, 0, 100)}},
        {"a frame met twice", 300, {frame(0, 100, 0, 0, 100), frame(100, 100, 0, 0, 100), frame(0, 100, 0, 0, 0),
                                   frame(200, 100, 0, 0, 100)}},
        {"a frame that overlaps what was delivered", 300, {frame(0, 100, 0, 0, 100), frame(50, 100, 0, 50, 50)}},
        // A total that lies: frames past it hold audio and arrive whole, the
        // same whatever they hold; only silence is bounded by it.
        {"frames past a stated total", 250,
         {frame(0, 100, 0, 0, 100), frame(100, 100, 0, 0, 100), frame(200, 100, 0, 0, 100), end(0)}},
        {"a gap whose frame ends past the stated total", 250,
         {frame(0, 100, 0, 0, 100), damage(), frame(200, 100, 0, 0, 100)}},
        {"a gap whose frame ends at the stated total", 300, {frame(0, 100, 0, 0, 100), frame(200, 100, 100, 0, 100)}},
        {"no total: a gap of five seconds", 0, {frame(0, 100, 0, 0, 100), frame(5100, 100, 5000, 0, 100)}},
        {"no total: a gap of more than five seconds", 0,
         {frame(0, 100, 0, 0, 100), frame(5101, 100, 0, 0, 100), frame(5201, 100, 0, 0, 100)}},
        {"a damaged last frame within one block of the total", 250, {frame(0, 200, 0, 0, 200), damage(), end(50)}},
        {"a damaged last frame of exactly one block", 300, {frame(0, 200, 0, 0, 200), damage(), end(100)}},
        {"a stream cut more than one block short", 301, {frame(0, 200, 0, 0, 200), damage(), end(0)}},
        {"an end without damage", 250, {frame(0, 200, 0, 0, 200), end(0)}},
        {"no total: a damaged last frame", 0, {frame(0, 200, 0, 0, 200), damage(), end(0)}},
        {"damage before an intact last frame", 300, {frame(0, 100, 0, 0, 100), damage(), frame(100, 200, 0, 0, 200), end(0)}},
        {"a seek into a frame", 300, {frame(0, 100, 0, 0, 100), seek(150), frame(100, 100, 0, 50, 50)}},
        {"a seek skips the frames before the target", 400,
         {seek(250), frame(0, 100, 0, 0, 0), frame(100, 100, 0, 0, 0), frame(200, 100, 0, 50, 50)}},
        {"a seek into a damaged frame's place", 400, {seek(150), frame(0, 100, 0, 0, 0), damage(), frame(200, 100, 50, 0, 100)}},
        {"a seek drops the silence owed", 400, {frame(0, 100, 0, 0, 100), frame(300, 100, 200, 0, 100), seek(0),
                                               frame(0, 100, 0, 0, 100)}},
        {"a seek back after the end", 300, {frame(0, 300, 0, 0, 300), damage(), end(0), seek(100), frame(0, 300, 0, 100, 200)}},
        {"a seek forgets the damage before it", 300, {frame(0, 200, 0, 0, 200), damage(), seek(250), end(0)}},
        // A seek's landing checked from an earlier frame meets the damage
        // again, then frames already delivered: the end owes nothing.
        {"a seek into a damaged last frame", 300,
         {seek(250), frame(0, 200, 0, 0, 0), damage(), end(50)}},
        {"a seek into a damaged end longer than a block", 400,
         {seek(350), frame(0, 200, 0, 0, 0), damage(), end(0)}},
        {"damage met again before frames already delivered", 250,
         {seek(200), frame(0, 100, 0, 0, 0), damage(), frame(100, 100, 0, 0, 0), end(0)}},
        // A stream cut out of a longer one, numbered from 1,000 on.
        {"a stream numbered from 1000", 200, {frame(1000, 100, 0, 0, 100), frame(1100, 100, 0, 0, 100), end(0)}, 1000},
        {"a damaged first frame of a stream numbered from 1000", 300,
         {damage(), frame(1100, 100, 100, 0, 100)}, 1000},
        {"a damaged last frame of a stream numbered from 1000", 250,
         {frame(1000, 200, 0, 0, 200), damage(), end(50)}, 1000},
        {"no total: a stream numbered from 1000", 0, {frame(1000, 100, 0, 0, 100), frame(1200, 100, 100, 0, 100)}, 1000},
    };
    for (const Case& c : cases) {
        const std::uint64_t stated_end = c.stated_total != 0 ? c.first_sample + c.stated_total : 0;
        Timeline timeline(c.first_sample, stated_end, kRate, kBlock);
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            const Event& e = c.events[i];
            const std::string at = std::string(c.what) + ", event " + std::to_string(i);
            switch (e.kind) {
                case Event::kFrame: {
                    const Timeline::Placement p = timeline.place(e.first_sample, e.samples);
                    EXPECT_EQ(p.skip, e.skip) << at;
                    EXPECT_EQ(p.deliver, e.deliver) << at;
                    break;
                }
                case Event::kDamage:
                    timeline.note_damage();
                    break;
                case Event::kEnd:
                    timeline.end_of_audio();
                    break;
                case Event::kSeek:
                    timeline.seek(e.first_sample);
                    break;
            }
            EXPECT_EQ(timeline.silence_pending(), e.silence) << at;
            timeline.take_silence(static_cast<std::uint32_t>(timeline.silence_pending()));
        }
    }
}

TEST(Timeline, SilenceIsTakenInPacketsOfAtMostWhatIsAsked) {
    Timeline timeline(0, 10000, kRate, kBlock);
    timeline.place(0, 100);
    timeline.place(350, 100);  // 250 owed
    std::vector<std::uint32_t> packets;
    while (timeline.silence_pending() > 0) {
        packets.push_back(timeline.take_silence(kBlock));
    }
    EXPECT_EQ(packets, (std::vector<std::uint32_t>{100, 100, 50}));
    EXPECT_EQ(timeline.take_silence(kBlock), 0u);
    EXPECT_EQ(timeline.end_sample(), 450u);
}

TEST(FrameIndex, FindsTheLastFrameAtOrBeforeATargetAndThinsAsItFills) {
    FrameIndex index;
    index.reset({0, 1000}, 10);
    // Frames of 4 samples at 100 bytes each, played in order, then a stretch
    // played again after a seek back.
    for (std::uint64_t s = 4; s < 200; s += 4) {
        index.add({s, 1000 + 25 * s});
    }
    for (std::uint64_t s = 40; s < 80; s += 4) {
        index.add({s, 1000 + 25 * s});
    }
    struct Case {
        std::uint64_t target, sample;
    };
    for (const Case& c : {Case{0, 0}, Case{9, 0}, Case{12, 12}, Case{23, 12}, Case{24, 24}, Case{199, 192},
                          Case{100000, 192}}) {
        const FrameIndex::Entry e = index.at_or_before(c.target);
        EXPECT_EQ(e.sample, c.sample) << c.target;
        EXPECT_EQ(e.offset, 1000 + 25 * c.sample) << c.target;
    }
    // Filled far past its capacity, every entry it keeps is still a frame
    // played, the first frame stays, and a target is never more than twice
    // the spacing it grew to past its entry.
    FrameIndex long_index;
    long_index.reset({0, 0}, 1);
    const std::uint64_t frames = 100 * FrameIndex::kCapacity;
    for (std::uint64_t k = 1; k < frames; ++k) {
        long_index.add({k, 7 * k});
    }
    EXPECT_LE(long_index.size(), FrameIndex::kCapacity);
    EXPECT_EQ(long_index.at_or_before(0).sample, 0u);
    for (std::uint64_t target = 0; target < frames; target += 97) {
        const FrameIndex::Entry e = long_index.at_or_before(target);
        EXPECT_LE(e.sample, target);
        EXPECT_EQ(e.offset, 7 * e.sample);
        EXPECT_LT(target - e.sample, 2 * 128u) << target;
    }
}

}  // namespace
