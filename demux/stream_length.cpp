#include "demux/stream_length.h"

#include <cstring>
#include <memory>
#include <new>

#include "demux/byte_source.h"

namespace {

constexpr std::uint32_t kId3v1Bytes = 128;
constexpr std::uint32_t kApeFooterBytes = 32;
// Sync and codes (4), a coded number of up to 7 bytes, 2 bytes of block
// size, 2 of sample rate, the CRC-8.
constexpr std::uint32_t kMaxHeaderBytes = 16;
constexpr std::uint32_t kCrc16Bytes = 2;
// Read with the tail, so that an ID3v1 tag and an APEv2 tag of text alone
// cost no second read.
constexpr std::uint32_t kTrailingTagRoom = 8192;

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// The longest frame STREAMINFO allows: its stated maximum frame size, or
// else a frame of the largest block stored verbatim (a side channel has one
// bit more per sample).
std::uint64_t largest_frame_bytes(const FLAC__StreamMetadata_StreamInfo& info) {
    if (info.max_framesize > 0) {
        return info.max_framesize;
    }
    const std::uint64_t bits = std::uint64_t{nominal_block_size(info.max_blocksize)} * info.channels *
                               (info.bits_per_sample + 1);
    return kMaxHeaderBytes + info.channels + bits / 8 + 1 + kCrc16Bytes;
}

std::uint32_t tail_bytes(const FLAC__StreamMetadata_StreamInfo& info) {
    const std::uint64_t two_frames = 2 * largest_frame_bytes(info);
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

std::uint8_t crc8(const std::uint8_t* p, std::uint32_t n) {
    std::uint32_t crc = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80) != 0 ? ((crc << 1) ^ 0x07) & 0xFF : (crc << 1) & 0xFF;
        }
    }
    return static_cast<std::uint8_t>(crc);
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

struct FrameHeader {
    std::uint64_t first_sample;
    std::uint32_t block_size;
    std::uint32_t sample_rate;      // 0: as STREAMINFO says
    std::uint32_t channels;
    std::uint32_t bits_per_sample;  // 0: as STREAMINFO says
};

// The frame header at p (available: the bytes before the frame's CRC-16),
// read as libFLAC reads it; false unless it is well formed and its CRC-8
// holds. Frame numbers count blocks of STREAMINFO's block size.
bool read_header(const std::uint8_t* p, std::uint32_t available, const FLAC__StreamMetadata_StreamInfo& info,
                 FrameHeader* header) {
    if (available < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8 || (p[3] & 0x01) != 0) {
        return false;
    }
    const std::uint32_t block_code = p[2] >> 4;
    const std::uint32_t rate_code = p[2] & 0x0F;
    const std::uint32_t channel_code = p[3] >> 4;
    const std::uint32_t depth_code = (p[3] >> 1) & 0x07;
    if (block_code == 0 || rate_code == 15 || channel_code > 10 || depth_code == 3) {
        return false;
    }
    static const std::uint32_t kDepths[8] = {0, 8, 12, 0, 16, 20, 24, 32};
    header->channels = channel_code < 8 ? channel_code + 1 : 2;
    header->bits_per_sample = kDepths[depth_code];

    // The coded number, in UTF-8's scheme stretched to 36 bits. A stream of
    // fixed block size codes a frame number of at most 31 bits; libFLAC
    // takes the number as a sample number also when STREAMINFO's block sizes
    // differ.
    const bool by_sample = (p[1] & 0x01) != 0 || info.min_blocksize != info.max_blocksize;
    std::uint32_t at = 4;
    const std::uint8_t lead = p[at++];
    int extra = 0;
    std::uint64_t number = lead;
    if (lead >= 0x80) {
        while (extra < 7 && ((lead << extra) & 0x40) != 0) {
            ++extra;
        }
        if (extra == 0 || extra == 7 || (extra == 6 && !by_sample)) {
            return false;
        }
        number = lead & (0x3Fu >> extra);
    }
    if (at + extra > available) {
        return false;
    }
    for (int i = 0; i < extra; ++i) {
        const std::uint8_t c = p[at++];
        if ((c & 0xC0) != 0x80) {
            return false;
        }
        number = (number << 6) | (c & 0x3F);
    }

    if (block_code == 1) {
        header->block_size = 192;
    } else if (block_code <= 5) {
        header->block_size = 576u << (block_code - 2);
    } else if (block_code <= 7) {
        const std::uint32_t bytes = block_code == 6 ? 1 : 2;
        if (at + bytes > available) {
            return false;
        }
        header->block_size = (bytes == 1 ? p[at] : (std::uint32_t{p[at]} << 8) | p[at + 1]) + 1;
        at += bytes;
    } else {
        header->block_size = 256u << (block_code - 8);
    }

    static const std::uint32_t kRates[12] = {0,     88200, 176400, 192000, 8000,  16000,
                                             22050, 24000, 32000,  44100,  48000, 96000};
    if (rate_code < 12) {
        header->sample_rate = kRates[rate_code];
    } else {
        const std::uint32_t bytes = rate_code == 12 ? 1 : 2;
        if (at + bytes > available) {
            return false;
        }
        const std::uint32_t value = bytes == 1 ? p[at] : (std::uint32_t{p[at]} << 8) | p[at + 1];
        header->sample_rate = rate_code == 12 ? value * 1000 : rate_code == 13 ? value : value * 10;
        at += bytes;
    }

    if (at >= available || crc8(p, at) != p[at]) {
        return false;
    }
    header->first_sample = by_sample ? number : number * nominal_block_size(info.min_blocksize);
    return true;
}

// A frame the decoder would take: STREAMINFO's rate, channels and depth,
// and no more samples than a stated largest block.
bool agrees(const FrameHeader& header, const FLAC__StreamMetadata_StreamInfo& info) {
    return (header.sample_rate == 0 || header.sample_rate == info.sample_rate) && header.channels == info.channels &&
           (header.bits_per_sample == 0 || header.bits_per_sample == info.bits_per_sample) &&
           (info.max_blocksize <= 1 || header.block_size <= info.max_blocksize);
}

// The total samples from the last frame among the bytes [0, end) at data,
// which must end at end; 0 when there is none. The frame CRC-16 of a frame
// followed by its CRC is 0, so whole frames in front of the last one leave
// its CRC as it is: only the nearest sync, scanning back from the end, from
// which the CRC-16 holds can be the last frame, and when its header is
// damaged or does not fit the stream, the length stays unknown.
std::uint64_t total_from_last_frame(const std::uint8_t* data, std::uint32_t end,
                                    const FLAC__StreamMetadata_StreamInfo& info) {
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
        if (data[p] == 0xFF && (data[p + 1] & 0xFE) == 0xF8 && crc == stated) {
            FrameHeader header;
            return read_header(data + p, body_end - p, info, &header) && agrees(header, info)
                       ? header.first_sample + header.block_size
                       : 0;
        }
    }
    return 0;
}

}  // namespace

bool measure_stream_length(ByteSource& source, const FLAC__StreamMetadata_StreamInfo& info,
                           std::uint64_t* total_samples) {
    *total_samples = 0;
    const std::int32_t position = source.tell();
    if (position < 0) {
        return false;
    }
    const std::int32_t length = source.size();
    if (length <= 0) {
        return true;
    }
    // One read of the tail and room for trailing tags; a second one only
    // when an APEv2 tag is longer than that room.
    const std::uint32_t stream_end = static_cast<std::uint32_t>(length);
    const std::uint32_t tail = tail_bytes(info);
    const std::uint32_t wanted = tail + kTrailingTagRoom;
    const std::uint32_t held = wanted < stream_end ? wanted : stream_end;
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[held]);
    std::uint32_t start = stream_end - held;
    bool read = bytes != nullptr && source.seek(static_cast<std::int32_t>(start), 0) == 0 &&
                read_fully(source, bytes.get(), static_cast<std::int32_t>(held));
    if (read) {
        const std::uint32_t end = audio_end(bytes.get(), held, stream_end);
        const std::uint32_t window_start = end > tail ? end - tail : 0;
        if (window_start < start) {
            start = window_start;
            read = source.seek(static_cast<std::int32_t>(start), 0) == 0 &&
                   read_fully(source, bytes.get(), static_cast<std::int32_t>(end - start));
        }
        if (read) {
            *total_samples = total_from_last_frame(bytes.get() + (window_start - start), end - window_start, info);
        }
    }
    return source.seek(position, 0) == 0;
}
