// Many files, one after the other, in one process: every cycle of open,
// packets, seeks, a timestamp and close plays as the first did and releases
// its byte stream once. Leaks show under LeakSanitizer; the resident memory
// over such a run is a figure of the benchmark (bench --endurance).
#include <gtest/gtest.h>

#include "tests/fuzz/play.h"
#include "tests/fuzz/seeds.h"
#include "tests/support/plugin_session.h"

namespace {

TEST(Endurance, TenThousandCyclesPlayAsTheFirst) {
    fixture::load_plugin();
    const std::vector<fuzz::Seed> files = fuzz::seeds();
    std::vector<fuzz::PlayResult> first;
    for (const fuzz::Seed& f : files) {
        first.push_back(fuzz::play(f.bytes.data(), f.bytes.size()));
    }
    int mismatches = 0;
    for (int cycle = 0; cycle < 10000; ++cycle) {
        const std::size_t k = static_cast<std::size_t>(cycle) % files.size();
        const fuzz::PlayResult r = fuzz::play(files[k].bytes.data(), files[k].bytes.size());
        if (r.packets != first[k].packets || r.pcm_digest != first[k].pcm_digest || r.releases != 1 ||
            r.misuses != 0) {
            ADD_FAILURE() << "cycle " << cycle << ", " << files[k].name << ": " << r.packets << " packets, "
                          << r.releases << " releases, " << r.misuses << " misuses";
            if (++mismatches == 5) {
                return;
            }
        }
    }
}

}  // namespace
