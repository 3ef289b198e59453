/*
 * Turns reads, seeks and size queries into calls on the host's byte stream, and builds two helpers
 * on them: one that repeats short reads until a count is met, and one that reads at an offset and
 * then restores the position. The position lives in the host's stream, so every caller sharing a
 * source moves it for the others.
 */
#include "io/byte_source.h"

#include "host/host_operations.h"

// stream is declared before rewound_ and so is set first; the seek relies on that order.
ByteSource::ByteSource(HostByteStream* s) : stream(s), rewound_(host_byte_seek(stream, 0, 0) != -1) {}

ByteSource::~ByteSource() { host_byte_release(stream); }

std::int32_t ByteSource::read(void* buffer, std::int32_t size) {
    return host_byte_read(stream, static_cast<std::uint8_t*>(buffer), size);
}

std::int32_t ByteSource::seek(std::int32_t offset, std::int32_t whence) {
    const std::int64_t result = host_byte_seek(stream, static_cast<std::int64_t>(offset), whence);
    // The 64-bit result is reduced to success or failure, so a caller wanting the position must
    // use tell().
    return result == -1 ? -1 : 0;
}

std::int32_t ByteSource::tell() { return host_byte_tell(stream); }

std::int32_t ByteSource::size() { return host_handle_size(host_byte_handle(stream)); }

ByteSource::End ByteSource::end_state() {
    const std::int32_t position = tell();
    const std::int32_t length = size();
    if (position < 0 || length < 0) {
        return End::kUnknown;
    }
    return position >= length ? End::kReached : End::kNotYet;
}

bool read_fully(ByteSource& source, void* buffer, std::int32_t size) {
    std::uint8_t* bytes = static_cast<std::uint8_t*>(buffer);
    for (std::int32_t got = 0; got < size;) {
        const std::int32_t n = source.read(bytes + got, size - got);
        // Zero counts as failure too; otherwise a source at its end would loop forever.
        if (n <= 0) {
            return false;
        }
        got += n;
    }
    return true;
}

bool read_at(ByteSource& source, std::uint64_t offset, std::uint8_t* buffer, std::uint32_t most, std::uint32_t* held,
             std::uint64_t* left) {
    const std::int32_t position = source.tell();
    // A failed tell skips the size call and shares its failure path.
    const std::int32_t length = position < 0 ? -1 : source.size();
    if (length < 0) {
        return false;
    }
    // With length 100, offset 90 and most 16, rest is 10 and so is *held.
    const std::uint64_t rest = offset < static_cast<std::uint64_t>(length) ? length - offset : 0;
    if (left != nullptr) {
        *left = rest;
    }
    *held = rest < most ? static_cast<std::uint32_t>(rest) : most;
    if (*held == 0) {
        return true;
    }
    // Every offset asked for lies within the source, which addresses less
    // than 2^31 bytes.
    return source.seek(static_cast<std::int32_t>(offset), 0) == 0 &&
           read_fully(source, buffer, static_cast<std::int32_t>(*held)) && source.seek(position, 0) == 0;
}

