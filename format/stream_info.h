// What STREAMINFO says of a stream, and what follows from it, made once when
// the block arrives; the decoder, the frame-header reader and the length
// measurement all read this one value.
#ifndef FLACDEC_FORMAT_STREAM_INFO_H
#define FLACDEC_FORMAT_STREAM_INFO_H

#include <FLAC/format.h>

#include <cstdint>

// The block size a STREAMINFO field stands for: its value, or, for 0 or 1,
// the largest block the format allows (65,536 samples), which the field's
// 16 bits cannot state.
constexpr std::uint32_t nominal_block_size(std::uint32_t stated) { return stated > 1 ? stated : 65536; }

struct StreamInfo {
    std::uint32_t sample_rate = 0;
    std::uint32_t channels = 0;
    std::uint32_t bits_per_sample = 0;
    std::uint32_t min_blocksize = 0;  // as stated
    std::uint32_t max_blocksize = 0;  // as stated
    std::uint32_t max_framesize = 0;  // as stated; 0 when unknown
    // The total STREAMINFO states, per channel; 0 when it does not. Only a
    // stated total proves the length of silence owed for damaged frames.
    std::uint64_t stated_total = 0;
    // The largest block: nominal_block_size of the stated largest, or the
    // first frame's when the open finds it larger. It sizes the frame
    // buffer and every silence packet.
    std::uint32_t largest_block = 0;
    // Frames of one block size that STREAMINFO gives as 0 or 1: libFLAC
    // multiplies each frame number by that value, so its sample numbers say
    // nothing (0 for every frame, or the frame number itself). The open also
    // counts the frames of a fixed-block stream whose first frame is larger
    // than the size STREAMINFO states, whose numbers libFLAC multiplies by
    // the wrong size. Their frames are placed by the frame number times
    // numbered_block, or by counting.
    bool frames_counted = false;
    // The block a frame number counts, for frames numbered by frame:
    // STREAMINFO's stated size, which is every frame's but the last's. For
    // counted frames STREAMINFO cannot say it; the open takes it from the
    // first frame's own header, and 65,536 stands until then.
    std::uint32_t numbered_block = 0;
};

StreamInfo make_stream_info(const FLAC__StreamMetadata_StreamInfo& block);

// The longest frame of this many samples the stream allows: stored
// verbatim, a side channel one bit wider, with the longest header. A stated
// largest frame size is not trusted over it: an encoder may write it wrong.
std::uint32_t longest_frame_bytes(const StreamInfo& info, std::uint32_t samples);

#endif
