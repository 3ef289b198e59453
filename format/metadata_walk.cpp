/*
 * Follows block headers by offset from the marker, so a header or a block size may be split
 * between two calls at any byte. Each header's length gives the offset of the next, and block
 * bodies pass unread except for the first STREAMINFO's block sizes. Calls must be contiguous,
 * since position_ alone ties the buffer to the stream.
 */
#include "format/metadata_walk.h"

namespace {

constexpr std::uint8_t kLastBlockFlag = 0x80;
constexpr std::uint8_t kStreamInfoType = 0;
constexpr std::uint8_t kPaddingType = 1;
constexpr std::uint32_t kHeaderBytes = 4;

}  // namespace

void MetadataWalk::pass(std::uint8_t* bytes, std::uint32_t count) {
    const std::uint64_t end = position_ + count;
    // Finishes sizes begun in an earlier call; until a STREAMINFO is found both bounds are 0 and
    // this does nothing.
    take_block_sizes(bytes, position_, end);
    while (!done_ && header_ < end) {
        // With 6 bytes passed, the header at 4 resumes at index 2.
        const std::uint64_t from = header_ > position_ ? header_ : position_;
        const std::uint64_t to = header_ + kHeaderBytes < end ? header_ + kHeaderBytes : end;
        for (std::uint64_t at = from; at < to; ++at) {
            take_header_byte(bytes + (at - position_), static_cast<std::uint32_t>(at - header_));
        }
        if (to < header_ + kHeaderBytes) {
            break;  // the rest of this header comes with the next bytes
        }
        // Once set, header_ stays at the metadata's end.
        done_ = last_;
        const std::uint64_t data = header_ + kHeaderBytes;
        header_ = data + length_;
        if (stream_info_seen_ && block_sizes_ == 0) {
            block_sizes_ = data;
            // A block shorter than 4 bytes must not have the next header rewritten.
            block_sizes_end_ = data + kBlockSizeBytes < header_ ? data + kBlockSizeBytes : header_;
            stream_info_end_ = header_;
            take_block_sizes(bytes, position_, end);  // they may stand in these bytes too
        }
    }
    position_ = end;
}

void MetadataWalk::take_header_byte(std::uint8_t* byte, std::uint32_t index) {
    if (index == 0) {
        last_ = (*byte & kLastBlockFlag) != 0;
        length_ = 0;
        if ((*byte & ~kLastBlockFlag) == kStreamInfoType) {
            // The last-block flag is kept: 0x80 becomes 0x81.
            if (stream_info_seen_) {
                *byte = static_cast<std::uint8_t>((*byte & kLastBlockFlag) | kPaddingType);
            }
            stream_info_seen_ = true;
        }
        return;
    }
    length_ = (length_ << 8) | *byte;
}

void MetadataWalk::take_block_sizes(std::uint8_t* bytes, std::uint64_t from, std::uint64_t end) {
    for (std::uint64_t at = from > block_sizes_ ? from : block_sizes_; at < end && at < block_sizes_end_; ++at) {
        take_block_size_byte(bytes + (at - from), static_cast<std::uint32_t>(at - block_sizes_));
    }
}

void MetadataWalk::take_block_size_byte(std::uint8_t* byte, std::uint32_t index) {
    // Big-endian pairs: 00 00 becomes 00 01, while 10 00 (4096) stays.
    if (index % 2 == 0) {
        high_byte_ = *byte;
    } else if (high_byte_ == 0 && *byte == 0) {
        *byte = 1;
    }
}
