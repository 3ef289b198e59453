// Each operation of the host's byte stream that a test can make fail at its
// n-th call, for the sweeps that fail every call of a whole play in turn.
#ifndef FLACDEC_TESTS_SUPPORT_HOST_FAILURES_H
#define FLACDEC_TESTS_SUPPORT_HOST_FAILURES_H

#include "standin/ctformat/standin_format.h"

namespace fixture {

struct HostOperation {
    const char* name;
    int counted;             // StandinByteOperation
    void (*fail_at)(int n);  // arms the n-th call
};

inline void fail_read_at(int n) { standin_fail_byte_read_at(n, -1); }
inline void fail_read_empty_at(int n) { standin_fail_byte_read_at(n, 0); }

inline constexpr HostOperation kHostOperations[] = {
    {"read fails", STANDIN_BYTE_READ, fail_read_at},
    {"read stores nothing", STANDIN_BYTE_READ, fail_read_empty_at},
    {"seek fails", STANDIN_BYTE_SEEK, standin_fail_byte_seek_at},
    {"tell fails", STANDIN_BYTE_TELL, standin_fail_byte_tell_at},
    {"size fails", STANDIN_BYTE_SIZE, standin_fail_handle_size_at},
};

}  // namespace fixture

#endif
