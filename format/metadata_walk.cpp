#include "format/metadata_walk.h"

namespace {

constexpr std::uint8_t kLastBlockFlag = 0x80;
constexpr std::uint8_t kStreamInfoType = 0;
constexpr std::uint8_t kPaddingType = 1;
constexpr std::uint32_t kHeaderBytes = 4;

}  // namespace

void MetadataWalk::pass(std::uint8_t* bytes, std::uint32_t count) {
    const std::uint64_t end = position_ + count;
    while (!done_ && header_ < end) {
        const std::uint64_t from = header_ > position_ ? header_ : position_;
        const std::uint64_t to = header_ + kHeaderBytes < end ? header_ + kHeaderBytes : end;
        for (std::uint64_t at = from; at < to; ++at) {
            take_header_byte(bytes + (at - position_), static_cast<std::uint32_t>(at - header_));
        }
        if (to < header_ + kHeaderBytes) {
            break;  // the rest of this header comes with the next bytes
        }
        done_ = last_;
        header_ += kHeaderBytes + length_;
    }
    position_ = end;
}

void MetadataWalk::take_header_byte(std::uint8_t* byte, std::uint32_t index) {
    if (index == 0) {
        last_ = (*byte & kLastBlockFlag) != 0;
        length_ = 0;
        if ((*byte & ~kLastBlockFlag) == kStreamInfoType) {
            if (stream_info_seen_) {
                *byte = static_cast<std::uint8_t>((*byte & kLastBlockFlag) | kPaddingType);
            }
            stream_info_seen_ = true;
        }
        return;
    }
    length_ = (length_ << 8) | *byte;
}
