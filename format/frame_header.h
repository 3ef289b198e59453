// FLAC frame headers read by the plugin itself, as libFLAC reads them: where
// the decoder looks for the next frame after damage, and where the length
// measurement looks for the last one.
#ifndef FLACDEC_FORMAT_FRAME_HEADER_H
#define FLACDEC_FORMAT_FRAME_HEADER_H

#include <FLAC/format.h>

#include <cstdint>

#include "format/stream_info.h"

// The most bytes a frame header takes: sync and codes (4), a coded number
// of up to 7 bytes, 2 bytes of block size, 2 of sample rate, the CRC-8.
constexpr std::uint32_t kMaxFrameHeaderBytes = 16;

// What libFLAC reports of the frame in its FLAC__FrameHeader: a rate or depth
// the header leaves to STREAMINFO is STREAMINFO's.
struct FrameHeader {
    std::uint64_t first_sample = 0;
    bool numbered_by_sample = false;  // else first_sample is the frame number times info.numbered_block
    std::uint32_t block_size = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t channels = 0;
    FLAC__ChannelAssignment channel_assignment = FLAC__CHANNEL_ASSIGNMENT_INDEPENDENT;
    std::uint32_t bits_per_sample = 0;
    std::uint32_t header_bytes = 0;  // the header's own, its CRC-8 included: the subframes follow
};

// The CRC-8 a frame header ends with (x^8 + x^2 + x + 1, starting at 0) of
// the n bytes at p.
std::uint8_t frame_header_crc8(const std::uint8_t* p, std::uint32_t n);

// Whether the two bytes at p are a frame sync code.
inline bool is_frame_sync(const std::uint8_t* p) { return p[0] == 0xFF && (p[1] & 0xFE) == 0xF8; }

// The frame header at p, of which available bytes may be read; false unless
// it is well formed and its CRC-8 holds. Frame numbers count blocks of
// info.numbered_block samples.
bool read_frame_header(const std::uint8_t* p, std::uint32_t available, const StreamInfo& info, FrameHeader* header);

// A frame of STREAMINFO's rate, channels and depth, as the decoder holds the
// frames libFLAC hands it. Its block size is not held against a stated
// largest block: libFLAC decodes such frames, and an encoder may state it
// wrong.
bool header_fits_stream(const FrameHeader& header, const StreamInfo& info);

#endif
