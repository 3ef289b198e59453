// Many files, one after the other, in one process: every cycle of open,
// packets, seeks, a timestamp and close plays as the first did and releases
// its byte stream once. Leaks show under LeakSanitizer; the resident memory
// over such a run is a figure of the benchmark (bench --endurance).
#include <gtest/gtest.h>

#include "tests/fuzz/seeds.h"
#include "tests/support/plugin_session.h"

namespace {

TEST(Endurance, TenThousandCyclesPlayAsTheFirst) {
    fixture::load_plugin();
    const std::vector<fuzz::Seed> files = fuzz::seeds();
    const auto play = [](const std::vector<std::uint8_t>& bytes) {
        return fixture::play(bytes, fixture::steered_by(bytes.data(), bytes.size()));
    };
    std::vector<fixture::Play> first;
    for (const fuzz::Seed& f : files) {
        first.push_back(play(f.bytes));
    }
    int mismatches = 0;
    for (int cycle = 0; cycle < 10000; ++cycle) {
        const std::size_t k = static_cast<std::size_t>(cycle) % files.size();
        const fixture::Play r = play(files[k].bytes);
        if (r.steps != first[k].steps || r.pcm_digest != first[k].pcm_digest || !fixture::fault_in(r).empty()) {
            ADD_FAILURE() << "cycle " << cycle << ", " << files[k].name << ": " << r.packet_count << " packets, "
                          << fixture::fault_in(r);
            if (++mismatches == 5) {
                return;
            }
        }
    }
}

}  // namespace
