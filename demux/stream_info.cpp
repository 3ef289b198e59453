#include "demux/stream_info.h"

#include "demux/pcm_pack.h"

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
    info.block_size = nominal_block_size(block.max_blocksize);
    info.frames_counted = block.min_blocksize == block.max_blocksize && block.max_blocksize <= 1;
    info.packed_sample_bytes = block.channels * packed_bytes_per_sample(block.bits_per_sample);
    // At most 65,536 samples of 8 channels of 33 bits: under 2.2 MB.
    const std::uint64_t bits = std::uint64_t{info.block_size} * block.channels * (block.bits_per_sample + 1);
    info.largest_frame_bytes = static_cast<std::uint32_t>(kFrameOverheadBytes + block.channels + bits / 8);
    return info;
}
