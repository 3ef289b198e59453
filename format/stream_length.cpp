#include "format/stream_length.h"

#include <cstring>
#include <memory>
#include <new>

#include "io/byte_source.h"
#include "format/frame_header.h"

namespace {

constexpr std::uint32_t kId3v1Bytes = 128;
constexpr std::uint32_t kApeFooterBytes = 32;
constexpr std::uint32_t kCrc16Bytes = 2;
// Read with the tail, so that an ID3v1 tag and an APEv2 tag of text alone
// cost no second read.
constexpr std::uint32_t kTrailingTagRoom = 8192;

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// The frame length the tail is sized by: the stated largest frame size when
// STREAMINFO gives one, else the longest frame of the largest block. The
// stated size only bounds a read: a wrong one can leave the length unknown,
// never make it wrong, since the last frame found is checked whole.
std::uint64_t tail_frame_bytes(const StreamInfo& info) {
    return info.max_framesize > 0 ? info.max_framesize : longest_frame_bytes(info, info.largest_block);
}

std::uint32_t tail_bytes(const StreamInfo& info) {
    const std::uint64_t two_frames = 2 * tail_frame_bytes(info);
    return two_frames < kLengthTailCapBytes ? static_cast<std::uint32_t>(two_frames) : kLengthTailCapBytes;
}

// Where the audio ends: before an ID3v1 tag at the very end, and before an
// APEv2 tag that stands there or just before the ID3v1 tag. data holds the
// stream's last held bytes, which end at its end.
std::uint32_t audio_end(const std::uint8_t* data, std::uint32_t held, std::uint32_t stream_end) {
    std::uint32_t end = stream_end;
    if (held >= kId3v1Bytes && std::memcmp(data + held - kId3v1Bytes, "TAG", 3) == 0) {
        end -= kId3v1Bytes;
    }
    const std::uint32_t left = held - (stream_end - end);
    if (left < kApeFooterBytes) {
        return end;
    }
    const std::uint8_t* footer = data + left - kApeFooterBytes;
    if (std::memcmp(footer, "APETAGEX", 8) == 0) {
        constexpr std::uint32_t kHasHeader = 0x80000000u;
        const std::uint64_t size = le32(footer + 12);  // its items and footer
        const std::uint64_t tag = size + ((le32(footer + 20) & kHasHeader) != 0 ? kApeFooterBytes : 0);
        if (size >= kApeFooterBytes && tag <= end) {
            end -= static_cast<std::uint32_t>(tag);
        }
    }
    return end;
}

// The frame CRC-16 (x^16 + x^15 + x^2 + 1, no reflection, starting at 0) of
// a message m is m(x) * x^16 mod P. Putting a byte b in front of L bytes
// adds b(x) * x^(8L + 16) mod P, so the CRC of every suffix of a region
// comes from one pass backwards over it: a false sync costs no pass of its
// own, and the scan stays linear in the tail whatever the bytes are.
constexpr std::uint32_t kCrc16Poly = 0x18005;

std::uint32_t times_x(std::uint32_t v) {
    v <<= 1;
    return (v & 0x10000) != 0 ? v ^ kCrc16Poly : v;
}

// b(x) * v(x) mod P, for v of degree below 16.
std::uint32_t times_byte(std::uint8_t b, std::uint32_t v) {
    std::uint32_t r = 0;
    for (int bit = 7; bit >= 0; --bit) {
        r = times_x(r);
        if (((b >> bit) & 1) != 0) {
            r ^= v;
        }
    }
    return r;
}

// The total samples from the last frame among the bytes [0, end) at data,
// which must end at end; 0 when there is none. The frame CRC-16 of a frame
// followed by its CRC is 0, so whole frames in front of the last one leave
// its CRC as it is: only the nearest sync, scanning back from the end, from
// which the CRC-16 holds can be the last frame, and when its header is
// damaged or does not fit the stream, the length stays unknown.
std::uint64_t total_from_last_frame(const std::uint8_t* data, std::uint32_t end,
                                    const StreamInfo& info) {
    if (end < kCrc16Bytes + 6) {
        return 0;
    }
    const std::uint32_t body_end = end - kCrc16Bytes;
    const std::uint32_t stated = (std::uint32_t{data[body_end]} << 8) | data[body_end + 1];
    std::uint32_t crc = 0;          // of the bytes [p, body_end)
    std::uint32_t weight = 0x8005;  // x^(8 * (body_end - p) + 16) mod P
    for (std::uint32_t p = body_end; p-- > 0;) {
        crc ^= times_byte(data[p], weight);
        for (int bit = 0; bit < 8; ++bit) {
            weight = times_x(weight);
        }
        if (is_frame_sync(data + p) && crc == stated) {
            // A last frame longer than the stated largest block makes the
            // length as doubtful as one of another rate.
            FrameHeader header;
            const bool fits = read_frame_header(data + p, body_end - p, info, &header) &&
                              header_fits_stream(header, info) &&
                              (info.max_blocksize <= 1 || header.block_size <= info.max_blocksize);
            return fits ? header.first_sample + header.block_size : 0;
        }
    }
    return 0;
}

}  // namespace

bool measure_stream_length(ByteSource& source, const StreamInfo& info, std::uint64_t* total_samples) {
    *total_samples = 0;
    const std::int32_t position = source.tell();
    const std::int32_t length = position < 0 ? -1 : source.size();
    if (length < 0) {
        return false;
    }
    // One read of the tail and room for trailing tags; a second one only
    // when an APEv2 tag is longer than that room. Without memory for them
    // the length stays unknown.
    const std::uint32_t stream_end = static_cast<std::uint32_t>(length);
    const std::uint32_t tail = tail_bytes(info);
    const std::uint32_t wanted = tail + kTrailingTagRoom;
    const std::uint32_t held = wanted < stream_end ? wanted : stream_end;
    std::unique_ptr<std::uint8_t[]> bytes(held > 0 ? new (std::nothrow) std::uint8_t[held] : nullptr);
    if (bytes != nullptr) {
        std::uint32_t start = stream_end - held;
        if (source.seek(static_cast<std::int32_t>(start), 0) != 0 ||
            !read_fully(source, bytes.get(), static_cast<std::int32_t>(held))) {
            return false;
        }
        const std::uint32_t end = audio_end(bytes.get(), held, stream_end);
        const std::uint32_t window_start = end > tail ? end - tail : 0;
        if (window_start < start) {
            start = window_start;
            if (source.seek(static_cast<std::int32_t>(start), 0) != 0 ||
                !read_fully(source, bytes.get(), static_cast<std::int32_t>(end - start))) {
                return false;
            }
        }
        *total_samples = total_from_last_frame(bytes.get() + (window_start - start), end - window_start, info);
    }
    return source.seek(position, 0) == 0;
}
