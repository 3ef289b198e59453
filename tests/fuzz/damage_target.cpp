// The damage fuzzer's libFuzzer target: every input is a recipe
// (damage_recipe.h), carried out and judged by the oracle, which sees an
// intact frame that was lost as well as a contract fault. A fault prints
// one line and aborts, so the fuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "plugin/plugin_open.h"
#include "tests/fuzz/damage_play.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static HostSlotFn slot = nullptr;
    static const int registered = plugin_open(&slot);
    (void)registered;
    // The streams and their reference decodes are made once, before the first input.
    static const std::size_t stream_count = damage::streams().size();
    (void)stream_count;
    const damage::Recipe recipe = damage::parse_recipe(data, size);
    const damage::Outcome outcome = damage::carry_out(recipe);
    if (!outcome.fault.empty()) {
        std::fprintf(stderr, "%s\n", damage::fault_line(recipe, outcome).c_str());
        std::abort();
    }
    return 0;
}
