// The stand-in host's own view of the bytes of a HostByteStream: its reader
// and the bookkeeping that its tests read through standin_format.h.
#ifndef FLACDEC_STANDIN_CTFORMAT_BYTE_STREAM_STATE_H
#define FLACDEC_STANDIN_CTFORMAT_BYTE_STREAM_STATE_H

#include <cstdint>
#include <new>

#include "host/host_records.h"

namespace standin {

class ByteReader;

struct ByteStreamState {
    ByteReader* reader = nullptr;       // the file or memory behind it; null when closed
    std::int32_t release_count = 0;     // times host_byte_release ran on it
    std::int32_t misuse_count = 0;      // calls made after the release, or a second release
    std::int32_t call_count = 0;        // byte-stream operations made on it
    // Bytes handed out by host_byte_read, in two halves: the host's record
    // is only 4-byte aligned, and 64-bit fields want 8 on Windows.
    std::uint32_t bytes_read_low = 0;
    std::uint32_t bytes_read_high = 0;

    std::uint64_t bytes_read() const { return (std::uint64_t{bytes_read_high} << 32) | bytes_read_low; }
    void add_bytes_read(std::uint64_t n) {
        const std::uint64_t total = bytes_read() + n;
        bytes_read_low = static_cast<std::uint32_t>(total);
        bytes_read_high = static_cast<std::uint32_t>(total >> 32);
    }
};
static_assert(sizeof(ByteStreamState) <= sizeof(HostByteStream), "fits the host's record");
static_assert(alignof(ByteStreamState) <= alignof(HostByteStream), "fits the host's record");

// The state kept in a stream's bytes, made afresh (closed, counts at 0).
inline ByteStreamState* reset_state(HostByteStream* stream) { return new (stream->opaque) ByteStreamState(); }

// The state of a stream whose bytes are the host's: zero-filled or reset,
// which are the same bytes.
inline ByteStreamState* state_of(HostByteStream* stream) {
    return std::launder(reinterpret_cast<ByteStreamState*>(stream->opaque));
}
inline const ByteStreamState* state_of(const HostByteStream* stream) {
    return std::launder(reinterpret_cast<const ByteStreamState*>(stream->opaque));
}

}  // namespace standin

#endif
