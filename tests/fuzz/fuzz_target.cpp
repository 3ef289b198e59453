// The libFuzzer target: every input is a file the host plays through the
// plugin. A fault found by the checks aborts, so the fuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "plugin/plugin_open.h"
#include "tests/fuzz/play.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static HostSlotFn slot = nullptr;
    static const int registered = plugin_open(&slot);
    (void)registered;
    const std::string fault = fuzz::fault_in(fuzz::play(data, size));
    if (!fault.empty()) {
        std::fprintf(stderr, "fault: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
