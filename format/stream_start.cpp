/*
 * Checks whether a FLAC stream starts at a given offset and finds where its frames begin. One read
 * takes the marker, the first block header and STREAMINFO together; the walk then reads only the
 * 4-byte header of each further block and skips its body. Lengths are tested against the source's
 * size before each read, so data that ends early gives kNone, while kHostFailure is left for
 * failed host calls.
 */
#include "format/stream_start.h"

#include <cstring>

#include "io/byte_source.h"

namespace {

constexpr std::uint32_t kMarkerBytes = 4;
constexpr std::uint32_t kBlockHeaderBytes = 4;
constexpr std::uint32_t kStreamInfoBytes = 34;
constexpr std::uint8_t kLastBlockFlag = 0x80;

// Big-endian value of n bytes; n may be at most 4, or the first bytes are shifted out.
std::uint32_t be(const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// STREAMINFO's fields, from its 34 bytes.
FLAC__StreamMetadata_StreamInfo stream_info_fields(const std::uint8_t* p) {
    FLAC__StreamMetadata_StreamInfo block = {};
    block.min_blocksize = be(p, 2);
    block.max_blocksize = be(p + 2, 2);
    block.min_framesize = be(p + 4, 3);
    block.max_framesize = be(p + 7, 3);
    // 44,100 Hz, 2 channels, 16 bits packs to 0x0AC442F0: channels and depth are stored less one,
    // as 1 and 15.
    const std::uint32_t packed = be(p + 10, 4);  // rate 20 bits, channels 3, depth 5, total's top 4
    block.sample_rate = packed >> 12;
    block.channels = ((packed >> 9) & 0x7) + 1;
    block.bits_per_sample = ((packed >> 4) & 0x1F) + 1;
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
    block.total_samples = (FLAC__uint64{packed & 0xF} << 32) | be(p + 14, 4);
    return block;
}

}  // namespace

StreamStartRead read_stream_start(ByteSource& source, std::uint64_t offset, StreamStart* start) {
    const std::int32_t length = source.size();
    if (length < 0) {
        return StreamStartRead::kHostFailure;
    }
    const std::uint64_t end = static_cast<std::uint64_t>(length);
    std::uint8_t head[kMarkerBytes + kBlockHeaderBytes + kStreamInfoBytes];
    if (offset + sizeof head > end) {
        return StreamStartRead::kNone;
    }
    if (source.seek(static_cast<std::int32_t>(offset), 0) != 0 ||
        !read_fully(source, head, static_cast<std::int32_t>(sizeof head))) {
        return StreamStartRead::kHostFailure;
    }
    const std::uint8_t* header = head + kMarkerBytes;
    // Masking off the last-block flag leaves the block type, which must be 0, STREAMINFO.
    if (std::memcmp(head, "fLaC", kMarkerBytes) != 0 || (header[0] & ~kLastBlockFlag) != 0 ||
        be(header + 1, 3) != kStreamInfoBytes) {
        return StreamStartRead::kNone;
    }
    // Written before the walk, so info may be changed even when the result is not kStart.
    start->info = make_stream_info(stream_info_fields(header + kBlockHeaderBytes));
    // Every block moves on by its header at least, so the walk ends within
    // the source.
    std::uint64_t next = offset + sizeof head;
    std::uint8_t flags = header[0];
    while ((flags & kLastBlockFlag) == 0) {
        std::uint8_t block[kBlockHeaderBytes];
        if (next + sizeof block > end) {
            return StreamStartRead::kNone;
        }
        if (source.seek(static_cast<std::int32_t>(next), 0) != 0 ||
            !read_fully(source, block, static_cast<std::int32_t>(sizeof block))) {
            return StreamStartRead::kHostFailure;
        }
        flags = block[0];
        // A block at 42 with a 100-byte body moves next to 146.
        next += sizeof block + be(block + 1, 3);
    }
    // The loop checks that headers fit, not bodies, so the last body is checked here; ending
    // exactly at the end is accepted.
    if (next > end) {
        return StreamStartRead::kNone;
    }
    start->first_frame_offset = next;
    return StreamStartRead::kStart;
}
