#include "format/frame_header.h"

namespace {

// Sync and codes, a 1-byte number, the CRC-8.
constexpr std::uint32_t kShortestHeaderBytes = 6;

// What one code of a header field stands for: a value, STREAMINFO's value,
// or a value held in the bytes after the coded number, (those bytes,
// big-endian, + plus) * unit; or nothing, for a code the format reserves.
struct FieldCode {
    enum class Kind : std::uint8_t { kValue, kAsStreamInfo, kFollows, kRefused };
    Kind kind;
    std::uint32_t value;  // kValue
    std::uint8_t bytes;   // kFollows: 1 or 2
    std::uint8_t plus;    // kFollows
    std::uint32_t unit;   // kFollows
};

constexpr FieldCode value(std::uint32_t v) { return {FieldCode::Kind::kValue, v, 0, 0, 0}; }
constexpr FieldCode kAsStreamInfo = {FieldCode::Kind::kAsStreamInfo, 0, 0, 0, 0};
constexpr FieldCode kRefused = {FieldCode::Kind::kRefused, 0, 0, 0, 0};
constexpr FieldCode minus_one_follows(std::uint8_t bytes) { return {FieldCode::Kind::kFollows, 0, bytes, 1, 1}; }
constexpr FieldCode units_follow(std::uint8_t bytes, std::uint32_t unit) {
    return {FieldCode::Kind::kFollows, 0, bytes, 0, unit};
}

// Byte 2, high half. Code 0 is reserved.
constexpr FieldCode kBlockSizeCodes[16] = {
    kRefused,    value(192),  value(576),           value(1152),
    value(2304), value(4608), minus_one_follows(1), minus_one_follows(2),
    value(256),  value(512),  value(1024),          value(2048),
    value(4096), value(8192), value(16384),         value(32768)};

// Byte 2, low half: whole kHz in 8 bits, Hz or tens of Hz in 16. Code 15 is
// invalid.
constexpr FieldCode kSampleRateCodes[16] = {
    kAsStreamInfo,         value(88200),       value(176400),       value(192000),
    value(8000),           value(16000),       value(22050),        value(24000),
    value(32000),          value(44100),       value(48000),        value(96000),
    units_follow(1, 1000), units_follow(2, 1), units_follow(2, 10), kRefused};

// Byte 3, bits 3-1. Code 3 is reserved.
constexpr FieldCode kDepthCodes[8] = {
    kAsStreamInfo, value(8),  value(12), kRefused,
    value(16),     value(20), value(24), value(32)};

struct ChannelCode {
    std::uint8_t channels;  // 0: reserved
    FLAC__ChannelAssignment assignment;
};

constexpr ChannelCode independent(std::uint8_t channels) { return {channels, FLAC__CHANNEL_ASSIGNMENT_INDEPENDENT}; }
constexpr ChannelCode kLeftSide = {2, FLAC__CHANNEL_ASSIGNMENT_LEFT_SIDE};
constexpr ChannelCode kRightSide = {2, FLAC__CHANNEL_ASSIGNMENT_RIGHT_SIDE};
constexpr ChannelCode kMidSide = {2, FLAC__CHANNEL_ASSIGNMENT_MID_SIDE};
constexpr ChannelCode kReserved = {0, FLAC__CHANNEL_ASSIGNMENT_INDEPENDENT};

// Byte 3, high half.
constexpr ChannelCode kChannelCodes[16] = {
    independent(1), independent(2), independent(3), independent(4),
    independent(5), independent(6), independent(7), independent(8),
    kLeftSide,      kRightSide,     kMidSide,       kReserved,
    kReserved,      kReserved,      kReserved,      kReserved};

// The header's bytes read so far.
struct HeaderBytes {
    const std::uint8_t* p;
    std::uint32_t available;
    std::uint32_t at;

    // The next n bytes, big-endian; false when fewer are left.
    bool take(std::uint32_t n, std::uint32_t* value) {
        if (available - at < n) {
            return false;
        }
        *value = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            *value = (*value << 8) | p[at++];
        }
        return true;
    }
};

// The field's value, as_stream_info where the code leaves it to STREAMINFO;
// false for a refused code or bytes that run past the end.
bool read_field(const FieldCode& code, std::uint32_t as_stream_info, HeaderBytes& bytes, std::uint32_t* value) {
    std::uint32_t coded = 0;
    switch (code.kind) {
        case FieldCode::Kind::kValue:
            *value = code.value;
            return true;
        case FieldCode::Kind::kAsStreamInfo:
            *value = as_stream_info;
            return true;
        case FieldCode::Kind::kFollows:
            if (!bytes.take(code.bytes, &coded)) {
                return false;
            }
            *value = (coded + code.plus) * code.unit;
            return true;
        case FieldCode::Kind::kRefused:
            break;
    }
    return false;
}

// Whether the coded number counts samples: the blocking-strategy bit says
// so, or, as libFLAC takes it, STREAMINFO's block sizes differ.
bool numbers_samples(const std::uint8_t* p, const StreamInfo& info) {
    return (p[1] & 0x01) != 0 || info.min_blocksize != info.max_blocksize;
}

// The coded number, in UTF-8's scheme stretched to 36 bits: a lead byte and
// up to 6 continuation bytes, 5 for a frame number (31 bits). A lead byte
// 1xxxxxxx has 1 + k of them, k the ones from its third bit on: libFLAC
// never looks at the second bit, so 10xxxxxx reads as 11xxxxxx.
bool read_coded_number(HeaderBytes& bytes, bool by_sample, std::uint64_t* number) {
    std::uint32_t lead = 0;
    if (!bytes.take(1, &lead)) {
        return false;
    }
    if (lead < 0x80) {
        *number = lead;
        return true;
    }
    std::uint32_t extra = 1;
    while (extra < 7 && ((lead << extra) & 0x40) != 0) {
        ++extra;
    }
    if (extra > (by_sample ? 6u : 5u)) {
        return false;
    }
    std::uint64_t n = lead & (0x3Fu >> extra);
    for (std::uint32_t i = 0; i < extra; ++i) {
        std::uint32_t c = 0;
        if (!bytes.take(1, &c) || (c & 0xC0) != 0x80) {
            return false;
        }
        n = (n << 6) | (c & 0x3F);
    }
    *number = n;
    return true;
}

}  // namespace

std::uint8_t frame_header_crc8(const std::uint8_t* p, std::uint32_t n) {
    std::uint32_t crc = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80) != 0 ? ((crc << 1) ^ 0x07) & 0xFF : (crc << 1) & 0xFF;
        }
    }
    return static_cast<std::uint8_t>(crc);
}

bool read_frame_header(const std::uint8_t* p, std::uint32_t available, const StreamInfo& info, FrameHeader* header) {
    if (available < kShortestHeaderBytes || !is_frame_sync(p) || (p[3] & 0x01) != 0) {
        return false;
    }
    const ChannelCode& channels = kChannelCodes[p[3] >> 4];
    const FieldCode& depth = kDepthCodes[(p[3] >> 1) & 0x07];
    const bool by_sample = numbers_samples(p, info);
    HeaderBytes bytes{p, available, 4};
    FrameHeader read;
    std::uint64_t number = 0;
    std::uint32_t crc = 0;
    // The coded number, then the block size's bytes, then the rate's. No
    // block size is left to STREAMINFO.
    if (channels.channels == 0 || !read_field(depth, info.bits_per_sample, bytes, &read.bits_per_sample) ||
        !read_coded_number(bytes, by_sample, &number) ||
        !read_field(kBlockSizeCodes[p[2] >> 4], 0, bytes, &read.block_size) ||
        !read_field(kSampleRateCodes[p[2] & 0x0F], info.sample_rate, bytes, &read.sample_rate) ||
        !bytes.take(1, &crc) || frame_header_crc8(p, bytes.at - 1) != crc) {
        return false;
    }
    read.channels = channels.channels;
    read.channel_assignment = channels.assignment;
    read.numbered_by_sample = by_sample;
    read.header_bytes = bytes.at;
    read.first_sample = by_sample ? number : number * info.numbered_block;
    *header = read;
    return true;
}

bool header_fits_stream(const FrameHeader& header, const StreamInfo& info) {
    return header.sample_rate == info.sample_rate && header.channels == info.channels &&
           header.bits_per_sample == info.bits_per_sample;
}
