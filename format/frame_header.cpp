#include "format/frame_header.h"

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
    if (available < 6 || !is_frame_sync(p) || (p[3] & 0x01) != 0) {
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

    if (at >= available || frame_header_crc8(p, at) != p[at]) {
        return false;
    }
    header->first_sample = by_sample ? number : number * nominal_block_size(info.min_blocksize);
    return true;
}

bool header_fits_stream(const FrameHeader& header, const StreamInfo& info) {
    return (header.sample_rate == 0 || header.sample_rate == info.sample_rate) && header.channels == info.channels &&
           (header.bits_per_sample == 0 || header.bits_per_sample == info.bits_per_sample);
}

