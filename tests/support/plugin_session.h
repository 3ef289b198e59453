// The built module loaded once per test program, as the host loads it, and
// what a test needs beside the player: scratch files and commands.
#ifndef FLACDEC_TESTS_SUPPORT_PLUGIN_SESSION_H
#define FLACDEC_TESTS_SUPPORT_PLUGIN_SESSION_H

#include <cstdint>
#include <string>
#include <vector>

#include "standin/driver/media_file.h"
#include "tests/support/player.h"

namespace fixture {

// Loads the module (once) and registers its descriptors; aborts when it
// cannot. Every test program that links this file has it done before its
// first test.
void load_plugin();

// A path for a scratch file of the running test, in a folder of its own.
std::string scratch_path(const std::string& name);
// Runs a command line; its exit status.
int run_command(const std::string& command);

}  // namespace fixture

#endif
