// The operations of the host's format library (ctformat) and codec library
// (ctcodec) that the plugin imports. Their ordinals are in host_ordinals.txt.
#ifndef FLACDEC_HOST_HOST_OPERATIONS_H
#define FLACDEC_HOST_HOST_OPERATIONS_H

#include "host/host_records.h"

#if defined(_WIN32) && defined(FLACDEC_BUILDING_HOST)
#define HOST_API __declspec(dllexport)
#elif defined(_WIN32)
#define HOST_API __declspec(dllimport)
#else
#define HOST_API __attribute__((visibility("default")))
#endif

extern "C" {

// ctformat
// Registers a demuxer descriptor; the result is the host's and may be ignored.
HOST_API int host_register_input_format(HostInputFormat* format);
// A new stream of the context, owned by it; null on failure.
HOST_API HostStream* host_new_stream(HostFormatContext* ctx, int id);
// Gives the packet a payload of at least size writable bytes; negative on failure.
HOST_API int host_new_packet(HostPacket* packet, std::int32_t size);
// Moves the position; whence 0 counts from the start. Exactly -1 means failure.
HOST_API std::int64_t host_byte_seek(HostByteStream* stream, std::int64_t offset, int whence);
// The position from the start; negative on failure.
HOST_API std::int32_t host_byte_tell(HostByteStream* stream);
// Stores 0 to count bytes into buffer and returns how many; 0 is nothing read.
HOST_API std::int32_t host_byte_read(HostByteStream* stream, std::uint8_t* buffer, std::int32_t count);
// The raw handle behind the stream, for host_handle_size.
HOST_API HostRawHandle host_byte_handle(HostByteStream* stream);
// The length of the whole stream; a position at or past it is the end.
HOST_API std::int32_t host_handle_size(HostRawHandle handle);
// Closes the stream; the last call made on it.
HOST_API int host_byte_release(HostByteStream* stream);

// ctcodec
// Registers a decoder descriptor; the result is the host's and may be ignored.
HOST_API int host_register_codec(HostCodec* codec);
// A new frame record, owned by the host.
HOST_API HostFrame* host_alloc_frame(void);

}  // extern "C"

#endif
