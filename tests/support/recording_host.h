// A recording fake of the host libraries' operations, for tests that check
// which calls the plugin makes, in which order, with which arguments. Link it
// instead of the stand-in host libraries.
#ifndef FLACDEC_TESTS_SUPPORT_RECORDING_HOST_H
#define FLACDEC_TESTS_SUPPORT_RECORDING_HOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_operations.h"

namespace fakehost {

struct Call {
    std::string name;
    std::int64_t arg1 = 0;  // the first argument after the stream, where there is one
    std::int64_t arg2 = 0;
    const void* target = nullptr;  // the stream, handle or record the call was made on
};

struct Host {
    std::vector<Call> calls;
    // Scripted answers.
    std::int64_t seek_answer = 0;
    std::int32_t tell_answer = 0;
    std::int32_t size_answer = 0;
    std::int32_t read_answer = 0;  // bytes host_byte_read claims (and fills with 0xA5)
    int register_answer = 0;
    bool give_frame = true;
    HostFrame frame{};
    HostRawHandle handle = reinterpret_cast<HostRawHandle>(0x1234);

    // Names of the calls, in order.
    std::vector<std::string> names() const;
};

// Appends a call to the record.
void record(const char* name, const void* target, std::int64_t a1 = 0, std::int64_t a2 = 0);

// The one fake host; reset() before each test.
Host& host();
void reset();

}  // namespace fakehost

#endif
