#include "tests/support/plugin_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include "standin/driver/plugin_library.h"

namespace fixture {

void load_plugin() {
    static std::unique_ptr<standin::PluginLibrary> library;
    if (library) {
        return;
    }
    library.reset(new standin::PluginLibrary);
    std::string error;
    if (!library->load(PLUGIN_PATH, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
}

namespace {

// Every test program that links this loads the module before its first
// test, so that no test depends on another having loaded it.
class PluginEnvironment : public ::testing::Environment {
public:
    void SetUp() override { load_plugin(); }
};

::testing::Environment* const kPluginEnvironment = ::testing::AddGlobalTestEnvironment(new PluginEnvironment);

}  // namespace

std::string scratch_path(const std::string& name) {
    // One folder per test, since ctest runs tests side by side.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string dir = TEST_SCRATCH_DIR;
    if (test != nullptr) {
        dir += std::string("/") + test->test_suite_name() + "." + test->name();
    }
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir + "/" + name;
}

int run_command(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status == -1) {
        return -1;
    }
#if defined(_WIN32)
    return status;  // the command's own exit code
#else
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
#endif
}

}  // namespace fixture
