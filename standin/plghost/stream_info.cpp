/*
 * Walks a FLAC file forward from byte 0, with no seeking back, to learn its sample layout. Tags
 * are skipped until the marker or a bare frame header turns up, then metadata blocks are stepped
 * over by their stated lengths. Any failed read or skip returns a result whose found is still
 * false.
 */
#include "standin/plghost/stream_info.h"

#include <cstdio>
#include <cstring>

#include "format/leading_tags.h"

namespace standin {

namespace {

class File {
public:
    // A failed open leaves f_ null, which read and skip report as failure, so callers need no
    // separate check.
    explicit File(const std::string& path) : f_(std::fopen(path.c_str(), "rb")) {}
    ~File() {
        if (f_ != nullptr) {
            std::fclose(f_);
        }
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool read(std::uint8_t* buffer, std::size_t size) { return f_ != nullptr && std::fread(buffer, 1, size, f_) == size; }
    // Seeking past the end succeeds, so a truncated block shows only at the next read.
    bool skip(long bytes) { return f_ != nullptr && std::fseek(f_, bytes, SEEK_CUR) == 0; }

private:
    std::FILE* f_;
};

constexpr std::uint8_t kStreamInfoType = 0;
constexpr std::uint32_t kStreamInfoBytes = 34;

// A stream without STREAMINFO: what the frame header at h (4 bytes) says,
// found when it is one that states its depth.
StreamInfo from_frame_header(const std::uint8_t* h) {
    constexpr unsigned kDepths[8] = {0, 8, 12, 0, 16, 20, 24, 32};
    StreamInfo info;
    if (h[0] == 0xFF && (h[1] & 0xFE) == 0xF8) {
        // Byte 3 of 0x18 gives code 4, so 16 bits. Codes 0 and 3 map to 0, which counts as not
        // found.
        info.bits_per_sample = kDepths[(h[3] >> 1) & 7];
        info.found = info.bits_per_sample != 0;
    }
    return info;
}

}  // namespace

StreamInfo read_stream_info(const std::string& path) {
    StreamInfo info;
    File file(path);
    std::uint8_t head[kId3v2HeaderBytes];
    for (;;) {
        if (!file.read(head, 4)) {
            return info;
        }
        if (std::memcmp(head, "fLaC", 4) == 0) {
            break;
        }
        if (from_frame_header(head).found) {
            return from_frame_header(head);
        }
        if (!file.read(head + 4, kId3v2HeaderBytes - 4)) {
            return info;
        }
        // The size includes the header bytes already read, hence the subtraction; the loop then
        // repeats for a further tag.
        const std::uint32_t tag = id3v2_tag_bytes(head);
        if (tag == 0 || !file.skip(static_cast<long>(tag - kId3v2HeaderBytes))) {
            return info;
        }
    }
    for (bool last = false; !last;) {
        std::uint8_t block[4];
        if (!file.read(block, sizeof block)) {
            return info;
        }
        // Set before the continue below, so skipping the last block ends the loop at the first
        // frame.
        last = (block[0] & 0x80) != 0;
        const std::uint32_t length = (std::uint32_t{block[1]} << 16) | (std::uint32_t{block[2]} << 8) | block[3];
        if ((block[0] & 0x7F) != kStreamInfoType || length < kStreamInfoBytes) {
            if (!file.skip(static_cast<long>(length))) {
                return info;
            }
            continue;
        }
        // 2 + 2 bytes of block sizes, 3 + 3 of frame sizes, 20 bits of rate,
        // 3 of channels - 1, 5 of bits per sample - 1, 36 of total samples.
        std::uint8_t s[kStreamInfoBytes];
        if (!file.read(s, sizeof s)) {
            return info;
        }
        info.found = true;
        info.max_block_size = (unsigned{s[2]} << 8) | s[3];
        // The 5 bits straddle two bytes: for 24 bits the field is 23, 16 from s[12] plus 7 from
        // s[13].
        info.bits_per_sample = (((s[12] & 0x01u) << 4) | (s[13] >> 4)) + 1;
        info.total_samples = (std::uint64_t{s[13] & 0x0Fu} << 32) | (std::uint64_t{s[14]} << 24) |
                             (std::uint64_t{s[15]} << 16) | (std::uint64_t{s[16]} << 8) | s[17];
        return info;
    }
    std::uint8_t frame[4];
    return file.read(frame, sizeof frame) ? from_frame_header(frame) : info;
}

}  // namespace standin
