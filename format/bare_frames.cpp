/*
 * Recognizes FLAC frames by their bytes alone and builds the metadata such a stream lacks. The
 * helpers parse a header without STREAMINFO, run a CRC-16 over the bytes that follow, and accept a
 * frame end only where the CRC comes to 0 and what stands there fits. The window search takes
 * candidates through these checks and hands back a header, from which a STREAMINFO can be filled
 * and then serialized behind a marker. The walk over metadata blocks stands apart and uses only
 * the block headers' lengths.
 */
#include "format/bare_frames.h"

#include <cstring>
#include <memory>
#include <new>

#include "format/stream_info.h"
#include "io/byte_source.h"

namespace {

struct Crc16Table {
    std::uint16_t entry[256];
};

// Runs at compile time. Entry i is the CRC of the single byte i: for i = 1 the bit reaches 0x8000
// after seven shifts and the eighth folds in the polynomial, giving 0x8005.
constexpr Crc16Table make_crc16_table() {
    Crc16Table table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i << 8;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 0x8000) != 0 ? (c << 1) ^ 0x8005 : c << 1;
        }
        // Bits shifted above the sixteenth pile up in c during the loop; the cast drops them, and
        // the 0x8000 test never looks at them.
        table.entry[i] = static_cast<std::uint16_t>(c);
    }
    return table;
}

constexpr Crc16Table kCrc16 = make_crc16_table();

// From 0, the byte 0x01 gives 0x8005; feeding that back high byte first (0x80, 0x05) gives 0x0500,
// then 0. This is why a frame's end shows as a zero CRC.
std::uint32_t crc16_step(std::uint32_t crc, std::uint8_t byte) {
    return ((crc << 8) ^ kCrc16.entry[((crc >> 8) ^ byte) & 0xFF]) & 0xFFFF;
}

// A rate or depth left to STREAMINFO reads 0 here, so two headers that both leave it out still
// match.
bool same_format(const FrameHeader& a, const FrameHeader& b) {
    return a.sample_rate == b.sample_rate && a.bits_per_sample == b.bits_per_sample && a.channels == b.channels &&
           a.numbered_by_sample == b.numbered_by_sample;
}

// The header at p, read as libFLAC reads it without STREAMINFO, a frame
// number counting as its first sample.
bool read_bare_header(const std::uint8_t* p, std::uint32_t available, FrameHeader* header) {
    StreamInfo none;
    // The coded frame number is multiplied by this, so 1 keeps it as it is, and consecutive frames
    // then differ by 1.
    none.numbered_block = 1;
    return read_frame_header(p, available, none, header);
}

// Whether next is numbered as the frame after first.
bool continues(const FrameHeader& first, const FrameHeader& next) {
    // With sample numbering, a frame of 4096 at 8192 must be followed by 12288; with frame
    // numbering, 7 by 8.
    const std::uint64_t step = first.numbered_by_sample ? first.block_size : 1;
    return first.numbered_by_sample == next.numbered_by_sample && next.first_sample == first.first_sample + step;
}

// The length of the verified frame at p, of which held bytes are read
// (all up to the source's end when held_is_end), or 0 when it is none:
// within the longest frame its header allows, the first place where its
// CRC-16 holds and the source's end or the header of the frame after it
// (continues) follows. Data that repeats one header, as ADTS AAC may,
// never numbers on.
std::uint32_t verified_frame_bytes(const std::uint8_t* p, std::uint32_t held, bool held_is_end,
                                   FrameHeader* header) {
    if (!read_bare_header(p, held, header)) {
        return 0;
    }
    StreamInfo shape;
    shape.channels = header->channels;
    // A depth the header leaves out is taken as 32, the largest a header can code, so that the
    // length limit does not cut off a deeper stream's frame.
    shape.bits_per_sample = header->bits_per_sample != 0 ? header->bits_per_sample : 32;
    const std::uint32_t longest = longest_frame_bytes(shape, header->block_size);
    const std::uint32_t most = held < longest ? held : longest;
    std::uint32_t crc = 0;
    for (std::uint32_t end = 1; end <= most; ++end) {
        crc = crc16_step(crc, p[end - 1]);
        // The CRC also reaches 0 by chance inside a frame, so a zero is only a candidate end, and
        // the loop goes on when the check below fails.
        if (crc != 0) {
            continue;
        }
        FrameHeader next;
        if (end == held ? held_is_end : read_bare_header(p + end, held - end, &next) && continues(*header, next)) {
            return end;
        }
    }
    return 0;
}

// Writes the low bytes of value, last byte first; higher bits are dropped. 34 in 3 bytes becomes
// 00 00 22.
void put_be(std::uint8_t* p, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

}  // namespace

std::uint32_t frame_crc16(const std::uint8_t* p, std::uint32_t n, std::uint32_t crc) {
    for (std::uint32_t i = 0; i < n; ++i) {
        crc = crc16_step(crc, p[i]);
    }
    return crc;
}

bool starts_with_frames(const std::uint8_t* p, std::uint32_t n) {
    FrameHeader first;
    if (!read_bare_header(p, n, &first)) {
        return false;
    }
    std::uint32_t crc = 0;
    // Stops while a longest header still fits after end, so a failed parse there means a bad
    // header and not one cut short.
    for (std::uint32_t end = 1; end + kMaxFrameHeaderBytes <= n; ++end) {
        crc = crc16_step(crc, p[end - 1]);
        if (crc == 0 && is_frame_sync(p + end)) {
            FrameHeader next;
            // The first zero CRC with a sync code after it decides the answer; no later place is
            // tried.
            return read_bare_header(p + end, n - end, &next) && same_format(first, next);
        }
    }
    return true;  // the first frame runs past the bytes
}

bool stream_info_from_frame(const FrameHeader& header, FLAC__StreamMetadata_StreamInfo* block) {
    // Zero means the header left the field to STREAMINFO. The caller's block is not touched in
    // that case.
    if (header.sample_rate == 0 || header.bits_per_sample == 0) {
        return false;
    }
    *block = FLAC__StreamMetadata_StreamInfo{};
    block->sample_rate = header.sample_rate;
    block->channels = header.channels;
    block->bits_per_sample = header.bits_per_sample;
    if (header.numbered_by_sample) {
        block->min_blocksize = 16;
        block->max_blocksize = 65535;
    } else {
        // STREAMINFO's 16 bits state 65,536 as 0, as encoders write it.
        block->min_blocksize = header.block_size < 65536 ? header.block_size : 0;
        block->max_blocksize = block->min_blocksize;
    }
    return true;
}

void write_marker_and_stream_info(const FLAC__StreamMetadata_StreamInfo& block, bool last,
                                  std::uint8_t (&out)[kMarkerAndStreamInfoBytes]) {
    // The 16 MD5 bytes at the end are never written below, so they stay zero whatever block holds.
    std::memset(out, 0, sizeof out);
    std::memcpy(out, "fLaC", 4);
    constexpr std::uint8_t kLastBlockFlag = 0x80;
    out[4] = last ? kLastBlockFlag : 0;  // type 0
    // The length field counts the body alone: 42 bytes less the marker and the block header, 34.
    put_be(out + 5, kMarkerAndStreamInfoBytes - 8, 3);
    std::uint8_t* fields = out + 8;
    put_be(fields, block.min_blocksize, 2);
    put_be(fields + 2, block.max_blocksize, 2);
    put_be(fields + 4, block.min_framesize, 3);
    put_be(fields + 7, block.max_framesize, 3);
    // Rate 20 bits, channels - 1 in 3, depth - 1 in 5, then the total's 36.
    const std::uint64_t packed = (std::uint64_t{block.sample_rate} << 44) | (std::uint64_t{block.channels - 1} << 41) |
                                 (std::uint64_t{block.bits_per_sample - 1} << 36) |
                                 (block.total_samples & 0xFFFFFFFFFull);
    // 44100 Hz, 2 channels, 16 bits and no total pack to 0x0AC442F000000000. Channels and depth
    // must be at least 1, since a 0 would wrap in the subtraction and spill over the neighbouring
    // fields.
    put_be(fields + 10, packed, 8);
}

FirstFrame find_first_verified_frame(ByteSource& source, std::uint64_t from, FrameHeader* header,
                                     std::uint64_t* offset) {
    const std::int32_t length = source.size();
    if (length < 0) {
        return FirstFrame::kHostFailure;
    }
    const std::uint64_t rest = from < static_cast<std::uint64_t>(length) ? length - from : 0;
    const std::uint32_t most = rest < kFirstFrameWindowBytes ? static_cast<std::uint32_t>(rest) : kFirstFrameWindowBytes;
    std::unique_ptr<std::uint8_t[]> window(most > 0 ? new (std::nothrow) std::uint8_t[most] : nullptr);
    // Also taken when from is at or past the source's end, as no window is allocated for 0 bytes.
    if (window == nullptr) {
        return FirstFrame::kNone;
    }
    std::uint32_t held = 0;
    if (!read_at(source, from, window.get(), most, &held)) {
        return FirstFrame::kHostFailure;
    }
    const std::uint8_t* bytes = window.get();
    std::uint32_t tries = 0;
    for (std::uint32_t at = 0; at + 1 < held && tries < kFirstFrameTries; ++at) {
        FrameHeader read;
        if (!is_frame_sync(bytes + at) || !read_bare_header(bytes + at, held - at, &read)) {
            continue;
        }
        // Only headers that parse count as tries, because each of them may cost a CRC pass over a
        // whole longest frame.
        ++tries;
        // When held equals rest the window reaches the source's end, so a last frame with no
        // successor can still be verified.
        if (verified_frame_bytes(bytes + at, held - at, held == rest, &read) != 0) {
            *header = read;
            *offset = from + at;
            return FirstFrame::kFound;
        }
    }
    return FirstFrame::kNone;
}

bool metadata_end_after_marker(ByteSource& source, std::uint64_t marker, std::uint64_t* end) {
    constexpr std::uint8_t kLastBlockFlag = 0x80;
    std::uint64_t next = marker + 4;
    for (;;) {
        std::uint8_t block[4];
        std::uint32_t held = 0;
        std::uint64_t left = 0;
        if (!read_at(source, next, block, sizeof block, &held, &left) || held < sizeof block) {
            return false;
        }
        if (next == marker + 4 && is_frame_sync(block)) {
            *end = next;  // no block at all: type 127 is no block's
            return true;
        }
        const std::uint64_t length = (std::uint32_t{block[1]} << 16) | (std::uint32_t{block[2]} << 8) | block[3];
        // left is compared with the block header included: a 34-byte body needs 38 bytes from next
        // on.
        if (sizeof block + length > left) {
            return false;
        }
        // Each round moves on by at least 4 bytes, so blocks of length 0 cannot keep the loop in
        // place.
        next += sizeof block + length;
        if ((block[0] & kLastBlockFlag) != 0) {
            *end = next;
            return true;
        }
    }
}
