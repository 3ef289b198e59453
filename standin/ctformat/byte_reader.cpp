/*
 * Supplies stream bytes from a memory block or a C file. Both readers take their size once, at
 * creation, and return 0 bytes from that size onwards. The caller owns the stream position and
 * passes it to each read, while the file reader separately tracks its handle's place.
 */
#include "standin/ctformat/byte_reader.h"

#include <cstring>
#include <new>

#include "standin/ctformat/byte_stream_state.h"

namespace standin {

namespace {

int seek_file(std::FILE* file, std::int64_t offset, int whence) {
#if defined(_WIN32)
    return _fseeki64(file, offset, whence);
#else
    return fseeko(file, static_cast<off_t>(offset), whence);
#endif
}

std::int64_t tell_file(std::FILE* file) {
#if defined(_WIN32)
    return _ftelli64(file);
#else
    return static_cast<std::int64_t>(ftello(file));
#endif
}

}  // namespace

MemoryReader::MemoryReader(const std::uint8_t* data, std::size_t size) : data_(data) {
    size_ = static_cast<std::int64_t>(size);
}

std::int64_t MemoryReader::read_at(std::int64_t at, std::uint8_t* buffer, std::int64_t count) {
    if (at >= size_ || count <= 0) {
        return 0;
    }
    // Comparing with the remainder avoids overflow in at + count: size 10, at 8 and count 5 give
    // 2.
    const std::int64_t n = count < size_ - at ? count : size_ - at;
    std::memcpy(buffer, data_ + at, static_cast<std::size_t>(n));
    return n;
}

FileReader* FileReader::open(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return nullptr;
    }
    if (seek_file(file, 0, SEEK_END) != 0) {
        std::fclose(file);
        return nullptr;
    }
    const std::int64_t size = tell_file(file);
    // The rewind makes the handle agree with file_position_, which starts at 0.
    if (size < 0 || seek_file(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return nullptr;
    }
    // On success the reader owns the handle and its destructor closes it; otherwise it is closed
    // here.
    FileReader* reader = new (std::nothrow) FileReader(file, size);
    if (reader == nullptr) {
        std::fclose(file);
    }
    return reader;
}

FileReader::FileReader(std::FILE* file, std::int64_t size) : file_(file) { size_ = size; }

FileReader::~FileReader() { std::fclose(file_); }

std::int64_t FileReader::read_at(std::int64_t at, std::uint8_t* buffer, std::int64_t count) {
    if (at >= size_ || count <= 0) {
        return 0;
    }
    if (at != file_position_) {
        if (seek_file(file_, at, SEEK_SET) != 0) {
            return 0;
        }
        file_position_ = at;
    }
    const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(count), file_);
    // Advancing by the bytes obtained, not requested, keeps the next seek test right after a short
    // read.
    file_position_ += static_cast<std::int64_t>(got);
    return static_cast<std::int64_t>(got);
}

void discard_reader(HostByteStream* stream) {
    ByteStreamState* state = state_of(stream);
    delete state->reader;
    // Clearing the pointer prevents a second delete when the stream is attached again.
    state->reader = nullptr;
}

}  // namespace standin
