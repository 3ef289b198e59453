// What stands behind a stand-in byte stream: a file or a block of memory,
// with a 64-bit position that may lie past the end.
#ifndef FLACDEC_STANDIN_CTFORMAT_BYTE_READER_H
#define FLACDEC_STANDIN_CTFORMAT_BYTE_READER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "host/host_records.h"

namespace standin {

class ByteReader {
public:
    virtual ~ByteReader() = default;
    // Stores up to count bytes from the given position on into buffer and
    // returns how many: fewer near the end, 0 at or past it. It moves no
    // position of the stream; the caller advances position by the result.
    virtual std::int64_t read_at(std::int64_t position, std::uint8_t* buffer, std::int64_t count) = 0;
    std::int64_t size() const { return size_; }

    std::int64_t position = 0;
    std::int32_t read_limit = 0;  // 0: none

protected:
    std::int64_t size_ = 0;
};

class MemoryReader final : public ByteReader {
public:
    MemoryReader(const std::uint8_t* data, std::size_t size);
    std::int64_t read_at(std::int64_t position, std::uint8_t* buffer, std::int64_t count) override;

private:
    const std::uint8_t* data_;
};

class FileReader final : public ByteReader {
public:
    // Null when the file cannot be opened or measured.
    static FileReader* open(const char* path);
    ~FileReader() override;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    std::int64_t read_at(std::int64_t position, std::uint8_t* buffer, std::int64_t count) override;

private:
    explicit FileReader(std::FILE* file, std::int64_t size);
    std::FILE* file_;
    std::int64_t file_position_ = 0;  // where the FILE stands, to skip needless seeks
};

// Closes whatever reader the stream still has, without counting a release:
// the host tidying up after a demuxer that never released its stream.
void discard_reader(struct ::HostByteStream* stream);

}  // namespace standin

#endif
