// The libFuzzer target: every input is a file the host plays through the
// plugin. A fault found by the checks aborts, so the fuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "plugin/plugin_open.h"
#include "tests/support/player.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static HostSlotFn slot = nullptr;
    static const int registered = plugin_open(&slot);
    (void)registered;
    const std::string fault = fixture::fault_in(fixture::play(data, size, fixture::steered_by(data, size)));
    if (!fault.empty()) {
        std::fprintf(stderr, "fault: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
