#include "format/stream_info.h"

namespace {

// The longest header, a subframe header byte per channel, a byte of
// padding to the byte boundary and the CRC-16.
constexpr std::uint32_t kFrameOverheadBytes = 16 + 1 + 2;

}  // namespace

StreamInfo make_stream_info(const FLAC__StreamMetadata_StreamInfo& block) {
    StreamInfo info;
    info.sample_rate = block.sample_rate;
    info.channels = block.channels;
    info.bits_per_sample = block.bits_per_sample;
    info.min_blocksize = block.min_blocksize;
    info.max_blocksize = block.max_blocksize;
    info.max_framesize = block.max_framesize;
    info.stated_total = block.total_samples;
    info.largest_block = nominal_block_size(block.max_blocksize);
    info.frames_counted = block.min_blocksize == block.max_blocksize && block.max_blocksize <= 1;
    info.numbered_block = nominal_block_size(block.min_blocksize);
    return info;
}

std::uint32_t longest_frame_bytes(const StreamInfo& info, std::uint32_t samples) {
    // At most 65,536 samples of 8 channels of 33 bits: under 2.2 MB.
    const std::uint64_t bits = std::uint64_t{samples} * info.channels * (info.bits_per_sample + 1);
    return static_cast<std::uint32_t>(kFrameOverheadBytes + info.channels + bits / 8);
}
