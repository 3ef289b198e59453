/*
 * Implements the host's operations as fakes that do no real work. Each one first appends its name,
 * target and arguments to the one shared Host, then answers with a value scripted there or with a
 * fixed one. A test resets the Host, sets the answers, runs the code under test and reads the
 * calls back.
 */
#include "tests/support/recording_host.h"

#include <cstring>

namespace fakehost {

namespace {

Host& instance() {
    // Built on first use, so a call recorded during another file's static initialisation still
    // finds it ready.
    static Host h;
    return h;
}

}  // namespace

void record(const char* name, const void* target, std::int64_t a1, std::int64_t a2) {
    Call c;
    c.name = name;
    c.target = target;
    c.arg1 = a1;
    c.arg2 = a2;
    instance().calls.push_back(c);
}

std::vector<std::string> Host::names() const {
    std::vector<std::string> out;
    for (const Call& c : calls) {
        out.push_back(c.name);
    }
    return out;
}

Host& host() { return instance(); }

// Clears the calls and also puts the scripted answers back to their defaults, so set answers after
// this. References from host() stay valid, since the object is assigned over, not replaced.
void reset() { instance() = Host(); }

}  // namespace fakehost

extern "C" int host_register_input_format(HostInputFormat* format) {
    fakehost::record("host_register_input_format", format);
    return fakehost::host().register_answer;
}

extern "C" HostStream* host_new_stream(HostFormatContext* ctx, int id) {
    // The answer is fixed: no stream is ever made here.
    fakehost::record("host_new_stream", ctx, id);
    return nullptr;
}

extern "C" int host_new_packet(HostPacket* packet, std::int32_t size) {
    fakehost::record("host_new_packet", packet, size);
    return -1;
}

extern "C" std::int64_t host_byte_seek(HostByteStream* stream, std::int64_t offset, int whence) {
    fakehost::record("host_byte_seek", stream, offset, whence);
    return fakehost::host().seek_answer;
}

extern "C" std::int32_t host_byte_tell(HostByteStream* stream) {
    fakehost::record("host_byte_tell", stream);
    return fakehost::host().tell_answer;
}

extern "C" std::int32_t host_byte_read(HostByteStream* stream, std::uint8_t* buffer, std::int32_t count) {
    fakehost::record("host_byte_read", stream, count);
    // The scripted answer, not count, decides how many bytes are filled, so it must fit the
    // caller's buffer. Zero or a negative answer leaves the buffer untouched.
    const std::int32_t n = fakehost::host().read_answer;
    if (n > 0) {
        std::memset(buffer, 0xA5, static_cast<std::size_t>(n));
    }
    return n;
}

extern "C" HostRawHandle host_byte_handle(HostByteStream* stream) {
    fakehost::record("host_byte_handle", stream);
    return fakehost::host().handle;
}

extern "C" std::int32_t host_handle_size(HostRawHandle handle) {
    fakehost::record("host_handle_size", handle);
    return fakehost::host().size_answer;
}

extern "C" int host_byte_release(HostByteStream* stream) {
    fakehost::record("host_byte_release", stream);
    return 0;
}

extern "C" int host_register_codec(HostCodec* codec) {
    fakehost::record("host_register_codec", codec);
    return fakehost::host().register_answer;
}

extern "C" HostFrame* host_alloc_frame(void) {
    fakehost::record("host_alloc_frame", nullptr);
    // Repeated calls hand out the same frame, owned by the Host.
    return fakehost::host().give_frame ? &fakehost::host().frame : nullptr;
}
