// Files played side by side: 8 threads, each with a file of its own, play it
// whole again and again (open, packets, seeks, a timestamp, close), and
// every play must equal that file's play on one thread, bit for bit.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixture_encoder.h"
#include "tests/support/plugin_session.h"

namespace {

// Vector equality goes by content, so one changed byte, a missing packet or a step out of order
// makes two plays differ.
bool same_play(const fixture::Play& a, const fixture::Play& b) {
    return a.steps == b.steps && a.packets == b.packets && a.releases == b.releases && a.misuses == b.misuses;
}

TEST(SideBySide, EightThreadsEachPlayingItsOwnFile) {
    constexpr int kThreads = 8;
    constexpr int kPlaysPerThread = 25;
    // Loading comes first, on this thread, because the plays below need the plugin's descriptors
    // registered.
    fixture::load_plugin();
    struct Shape {
        unsigned bits, channels, blocksize, seek_spacing;
    };
    const Shape shapes[kThreads] = {{16, 2, 4096, 0},    {16, 1, 1152, 4410}, {8, 2, 576, 0},   {24, 2, 2048, 4410},
                                    {16, 6, 4608, 0},    {12, 1, 1024, 0},    {8, 1, 192, 8820}, {20, 3, 1152, 0}};
    // Both vectors are filled before the first thread starts and only read afterwards, so no
    // element moves while a thread uses it.
    std::vector<std::vector<std::uint8_t>> files;
    std::vector<fixture::Play> alone;
    for (int t = 0; t < kThreads; ++t) {
        fixture::StreamShape shape;
        shape.bits = shapes[t].bits;
        shape.channels = shapes[t].channels;
        shape.blocksize = shapes[t].blocksize;
        shape.seek_point_spacing = shapes[t].seek_spacing;
        shape.samples = 30000 + 1000 * t;
        shape.seed = static_cast<std::uint32_t>(t + 1);
        shape.comments = {"TITLE=file " + std::to_string(t)};
        files.push_back(fixture::make(shape).bytes);
        alone.push_back(fixture::play(files.back(), fixture::whole_play()));
        // Two empty plays would compare equal, so a file that gives no packets could otherwise
        // pass unnoticed.
        ASSERT_FALSE(alone.back().packets.empty()) << "file " << t;
    }
    int mismatches[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it. The rest is captured by reference
        // and outlives the threads because they are joined below.
        threads.emplace_back([&, t] {
            for (int play = 0; play < kPlaysPerThread; ++play) {
                if (!same_play(fixture::play(files[t], fixture::whole_play()), alone[t])) {
                    ++mismatches[t];
                }
            }
        });
    }
    // The joins make the threads' counts visible here; each thread wrote only the element of its
    // own index, so no lock is needed.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "file " << t << ": plays that differ from its play alone";
    }
}

}  // namespace
