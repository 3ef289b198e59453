// The stand-in host's byte streams. Each operation checks that the stream is
// open: a call after host_byte_release, a second release, or a read into no
// buffer is counted in misuse_count for the tests to see, and answers as a
// failure.
#include <limits>
#include <new>

#include "standin/ctformat/byte_reader.h"
#include "standin/ctformat/byte_stream_state.h"
#include "standin/ctformat/failure_switch.h"
#include "standin/ctformat/standin_format.h"

namespace {

using standin::ByteReader;
using standin::state_of;

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

ByteReader* reader_of(HostByteStream* stream) { return state_of(stream)->reader; }

// The calling thread's failure switches and call counts, by
// StandinByteOperation.
struct ByteFailures {
    standin::FailureSwitch switches[STANDIN_BYTE_OPERATION_COUNT];
    int calls[STANDIN_BYTE_OPERATION_COUNT] = {};
    std::int32_t read_answer = -1;
};

ByteFailures& byte_failures() {
    static thread_local ByteFailures failures;
    return failures;
}

// Counts one call of the operation on an open stream; true when it is the
// one chosen to fail.
bool fails_now(int operation) {
    ByteFailures& f = byte_failures();
    ++f.calls[operation];
    return f.switches[operation].should_fail();
}

// The stream's reader for one counted call, or null (counted as misuse) when
// the stream is not open.
ByteReader* open_reader(HostByteStream* stream) {
    if (stream == nullptr) {
        return nullptr;
    }
    standin::ByteStreamState* state = state_of(stream);
    ++state->call_count;
    if (state->reader == nullptr || state->release_count != 0) {
        ++state->misuse_count;
        return nullptr;
    }
    return state->reader;
}

void attach(HostByteStream* stream, ByteReader* reader) {
    delete reader_of(stream);
    standin::reset_state(stream)->reader = reader;
}

}  // namespace

extern "C" std::int64_t host_byte_seek(HostByteStream* stream, std::int64_t offset, int whence) {
    ByteReader* reader = open_reader(stream);
    if (reader == nullptr || fails_now(STANDIN_BYTE_SEEK)) {
        return -1;
    }
    std::int64_t base = 0;
    if (whence == 1) {
        base = reader->position;
    } else if (whence == 2) {
        base = reader->size();
    } else if (whence != 0) {
        return -1;
    }
    if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0) {
        return -1;
    }
    reader->position = base + offset;
    return reader->position;
}

extern "C" std::int32_t host_byte_tell(HostByteStream* stream) {
    ByteReader* reader = open_reader(stream);
    if (reader == nullptr || fails_now(STANDIN_BYTE_TELL) || reader->position > kInt32Max) {
        return -1;
    }
    return static_cast<std::int32_t>(reader->position);
}

extern "C" std::int32_t host_byte_read(HostByteStream* stream, std::uint8_t* buffer, std::int32_t count) {
    ByteReader* reader = open_reader(stream);
    if (reader == nullptr || count <= 0) {
        return 0;
    }
    if (buffer == nullptr) {
        // A real host would write through it: a misuse, however it answers.
        ++state_of(stream)->misuse_count;
        return 0;
    }
    if (fails_now(STANDIN_BYTE_READ)) {
        return byte_failures().read_answer;
    }
    if (reader->read_limit > 0 && count > reader->read_limit) {
        count = reader->read_limit;
    }
    const std::int64_t got = reader->read_at(reader->position, buffer, count);
    reader->position += got;
    state_of(stream)->add_bytes_read(static_cast<std::uint64_t>(got));
    return static_cast<std::int32_t>(got);
}

// The raw handle is the stream itself, so that host_handle_size can tell a
// released stream too.
extern "C" HostRawHandle host_byte_handle(HostByteStream* stream) {
    open_reader(stream);
    return stream;
}

extern "C" std::int32_t host_handle_size(HostRawHandle handle) {
    ByteReader* reader = open_reader(static_cast<HostByteStream*>(handle));
    if (reader == nullptr || fails_now(STANDIN_BYTE_SIZE) || reader->size() > kInt32Max) {
        return -1;
    }
    return static_cast<std::int32_t>(reader->size());
}

extern "C" int host_byte_release(HostByteStream* stream) {
    ByteReader* reader = open_reader(stream);
    if (reader == nullptr) {
        return -1;
    }
    delete reader;
    state_of(stream)->reader = nullptr;
    state_of(stream)->release_count = 1;
    return 0;
}

extern "C" int standin_byte_open_file(HostByteStream* stream, const char* path) {
    ByteReader* reader = standin::FileReader::open(path);
    if (reader == nullptr) {
        return -1;
    }
    attach(stream, reader);
    return 0;
}

extern "C" void standin_byte_open_memory(HostByteStream* stream, const std::uint8_t* data,
                                         std::size_t size) {
    attach(stream, new standin::MemoryReader(data, size));
}

extern "C" void standin_byte_limit_reads(HostByteStream* stream, std::int32_t max_bytes) {
    if (ByteReader* reader = reader_of(stream)) {
        reader->read_limit = max_bytes > 0 ? max_bytes : 0;
    }
}

extern "C" void standin_fail_byte_read_at(int n, std::int32_t answer) {
    byte_failures().switches[STANDIN_BYTE_READ].fail_at(n);
    byte_failures().read_answer = answer;
}

extern "C" void standin_fail_byte_seek_at(int n) { byte_failures().switches[STANDIN_BYTE_SEEK].fail_at(n); }

extern "C" void standin_fail_byte_tell_at(int n) { byte_failures().switches[STANDIN_BYTE_TELL].fail_at(n); }

extern "C" void standin_fail_handle_size_at(int n) { byte_failures().switches[STANDIN_BYTE_SIZE].fail_at(n); }

extern "C" int standin_byte_operation_calls(int operation) {
    return operation >= 0 && operation < STANDIN_BYTE_OPERATION_COUNT ? byte_failures().calls[operation] : 0;
}

extern "C" void standin_byte_operation_calls_reset(void) {
    for (int& c : byte_failures().calls) {
        c = 0;
    }
}

extern "C" std::uint64_t standin_byte_bytes_read(const HostByteStream* stream) {
    return state_of(stream)->bytes_read();
}

extern "C" std::int32_t standin_byte_release_count(const HostByteStream* stream) {
    return state_of(stream)->release_count;
}

extern "C" std::int32_t standin_byte_misuse_count(const HostByteStream* stream) {
    return state_of(stream)->misuse_count;
}

extern "C" std::int32_t standin_byte_call_count(const HostByteStream* stream) {
    return state_of(stream)->call_count;
}
