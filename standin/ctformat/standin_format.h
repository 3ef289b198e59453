// The stand-in format library's own interface, beside the host operations
// the plugin imports: what a host program (the driver, plghost, the tests)
// uses to make contexts and byte streams, look at registrations, and make
// operations fail on purpose.
#ifndef FLACDEC_STANDIN_CTFORMAT_STANDIN_FORMAT_H
#define FLACDEC_STANDIN_CTFORMAT_STANDIN_FORMAT_H

#include <cstddef>
#include <cstdint>

#include "host/host_operations.h"

#if defined(_WIN32) && defined(FLACDEC_BUILDING_HOST)
#define STANDIN_API __declspec(dllexport)
#elif defined(_WIN32)
#define STANDIN_API __declspec(dllimport)
#else
#define STANDIN_API __attribute__((visibility("default")))
#endif

// The byte that fills every record the stand-in hands out for the plugin to
// fill: the demuxer's private data, each stream, each packet's payload (and
// the size field that the demuxer stores), each frame. A host need not zero
// them, so a field the plugin reads before writing shows up.
constexpr std::uint8_t kStandinFill = 0xA5;

extern "C" {

// Registered demuxers, in the order registered.
STANDIN_API int standin_input_format_count(void);
STANDIN_API HostInputFormat* standin_input_format_at(int index);

// A zero-filled context with a seek record and priv_data_size bytes of
// private data, filled with kStandinFill. Its byte stream is closed until one
// is opened.
STANDIN_API HostFormatContext* standin_context_new(std::int32_t priv_data_size);
// Frees the context with its streams, seek record and private data. A byte
// stream still open is closed without counting as a release.
STANDIN_API void standin_context_free(HostFormatContext* ctx);
STANDIN_API HostStream* standin_context_stream(HostFormatContext* ctx, int index);

// Opens a byte stream over a file; 0, or -1 when the file cannot be opened.
STANDIN_API int standin_byte_open_file(HostByteStream* stream, const char* path);
// Opens a byte stream over size bytes at data, which stay the caller's and
// must outlive the stream.
STANDIN_API void standin_byte_open_memory(HostByteStream* stream, const std::uint8_t* data,
                                          std::size_t size);
// From now on every host_byte_read of the stream stores at most max_bytes
// (0: no limit), as a host reading from a slow source may.
STANDIN_API void standin_byte_limit_reads(HostByteStream* stream, std::int32_t max_bytes);
// The stand-in's bookkeeping of a stream: bytes handed out by host_byte_read,
// releases, calls after the release (or a second release), and every
// byte-stream call made on it.
STANDIN_API std::uint64_t standin_byte_bytes_read(const HostByteStream* stream);
STANDIN_API std::int32_t standin_byte_release_count(const HostByteStream* stream);
STANDIN_API std::int32_t standin_byte_misuse_count(const HostByteStream* stream);
STANDIN_API std::int32_t standin_byte_call_count(const HostByteStream* stream);

// Makes the n-th following call of the operation fail (1: the next one); 0
// makes none fail. The switches are the calling thread's.
STANDIN_API void standin_fail_new_packet_at(int n);
STANDIN_API void standin_fail_new_stream_at(int n);
// The byte stream's operations, on any stream: the failing read answers
// answer (-1, or 0 for a read that stores nothing before the end), the
// others their failure value, -1.
STANDIN_API void standin_fail_byte_read_at(int n, std::int32_t answer);
STANDIN_API void standin_fail_byte_seek_at(int n);
STANDIN_API void standin_fail_byte_tell_at(int n);
STANDIN_API void standin_fail_handle_size_at(int n);

// Calls of each byte-stream operation made on open streams on this thread
// since the last reset.
enum StandinByteOperation {
    STANDIN_BYTE_READ,
    STANDIN_BYTE_SEEK,
    STANDIN_BYTE_TELL,
    STANDIN_BYTE_SIZE,
    STANDIN_BYTE_OPERATION_COUNT
};
STANDIN_API int standin_byte_operation_calls(int operation);
STANDIN_API void standin_byte_operation_calls_reset(void);

// What host_new_packet answers when it gives a payload, on this thread: any
// value from 0 up, as the host's contract allows (negative ones are taken as
// 0). 0 until set.
STANDIN_API void standin_new_packet_answer(std::int32_t answer);

// host_new_packet calls made so far on this thread, failed ones included.
STANDIN_API int standin_new_packet_calls(void);

// Releases the payload host_new_packet gave a packet.
STANDIN_API void standin_packet_free(HostPacket* packet);

}  // extern "C"

#endif
