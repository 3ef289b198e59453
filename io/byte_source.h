// ByteSource: the demuxer's only path to the bytes of an open file.
//
// It borrows the host's byte stream (the context owns it) and turns each
// request into host calls, reducing every answer to a 32-bit signed value.
// It keeps no position, size or buffer: the host's stream is the only state.
// Destroying it hands the stream back with host_byte_release, the last call
// ever made on that stream.
#ifndef FLACDEC_IO_BYTE_SOURCE_H
#define FLACDEC_IO_BYTE_SOURCE_H

#include <cstdint>

#include "host/host_records.h"

class ByteSource {
public:
    // Rewinds the stream to byte 0; rewound() says whether that worked.
    explicit ByteSource(HostByteStream* stream);
    virtual ~ByteSource();
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // One host read of up to size bytes; the count stored, unchanged.
    std::int32_t read(void* buffer, std::int32_t size);
    // 0, or -1 when the host answers exactly -1. The offset is sign-extended.
    std::int32_t seek(std::int32_t offset, std::int32_t whence);
    // The host's position; negative values are passed on.
    std::int32_t tell();
    // The length of the whole stream; negative values are passed on.
    std::int32_t size();
    // Whether the rewind at construction worked, so that reads begin at byte 0.
    bool rewound() const { return rewound_; }
    enum class End { kNotYet, kReached, kUnknown };
    // Whether the position is at or past the length; kUnknown when the host
    // gives a negative position or length, a failure and no end.
    End end_state();

private:
    HostByteStream* stream;
    bool rewound_;
};

// Reads until size bytes are stored, as many host reads as that takes (a host
// may store fewer than asked); false when a read stores nothing or fails
// first.
bool read_fully(ByteSource& source, void* buffer, std::int32_t size);

// Reads up to most bytes at offset into buffer, *held of them (fewer at the
// source's end, none at or past it, when it neither moves nor reads), and
// puts the source back where it stood; *left, when asked for, is the bytes
// from offset to the end. False when a host call fails.
bool read_at(ByteSource& source, std::uint64_t offset, std::uint8_t* buffer, std::uint32_t most, std::uint32_t* held,
             std::uint64_t* left = nullptr);

#endif
