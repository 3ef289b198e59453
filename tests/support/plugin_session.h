// The built module loaded once per test program, as the host loads it, and
// helpers to drive whole files through it.
#ifndef FLACDEC_TESTS_SUPPORT_PLUGIN_SESSION_H
#define FLACDEC_TESTS_SUPPORT_PLUGIN_SESSION_H

#include <cstdint>
#include <string>
#include <vector>

#include "standin/driver/media_file.h"

namespace fixture {

// Loads the module (once) and registers its descriptors; aborts when it cannot.
void load_plugin();

struct Delivery {
    std::vector<std::vector<std::uint8_t>> packets;  // decoded output, one per packet
    int final_result = 0;                            // what ended the reading
    int releases = 0;                                // of the byte stream, at close
    int misuses = 0;

    std::vector<std::uint8_t> all_pcm() const;
};

// Opens the bytes, reads every packet (up to a bound) and closes.
Delivery deliver_all(const std::vector<std::uint8_t>& bytes, int max_packets = 100000);

// A path for a scratch file of the running test, in a folder of its own.
std::string scratch_path(const std::string& name);
// Runs a command line; its exit status.
int run_command(const std::string& command);

}  // namespace fixture

#endif
