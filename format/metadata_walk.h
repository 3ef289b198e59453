// MetadataWalk: the metadata block headers followed through the bytes of a
// stream as they are read from its "fLaC" marker on, rewritten where
// libFLAC would otherwise take damage or an unusable field for the stream's
// own description:
// - The format allows one STREAMINFO, the first block; a later block of
//   type 0 is damage (a retyped block, or a second stream's header pasted
//   in), and libFLAC would read it as the stream's STREAMINFO, replacing the
//   first one's rate, depth and block sizes, or fail the metadata when its
//   length is not STREAMINFO's. Every STREAMINFO after the first becomes
//   PADDING, which libFLAC skips unread.
// - A block size of 0 in the first STREAMINFO becomes 1. Both say the
//   field could not state the size (stream_info.h counts such frames), but
//   libFLAC numbers frame k of a stream stated 0/0 as sample 0, and of one
//   stated 1/1 as sample k: the frame number then reaches the decoder.
#ifndef FLACDEC_FORMAT_METADATA_WALK_H
#define FLACDEC_FORMAT_METADATA_WALK_H

#include <cstdint>

class MetadataWalk {
public:
    // The next bytes read, in order, from the marker on; rewritten in place.
    void pass(std::uint8_t* bytes, std::uint32_t count);

    // Where the first STREAMINFO ends, from the marker; 0 until its header
    // has passed.
    std::uint64_t stream_info_end() const { return stream_info_end_; }
    // Where the last block ends, from the marker; 0 until its header has
    // passed. libFLAC follows the same lengths, so the first frame's offset
    // less this is the marker's.
    std::uint64_t metadata_end() const { return done_ ? header_ : 0; }

private:
    static constexpr std::uint64_t kFirstHeader = 4;  // after "fLaC"
    static constexpr std::uint32_t kBlockSizeBytes = 4;  // STREAMINFO's first: two 16-bit sizes

    void take_header_byte(std::uint8_t* byte, std::uint32_t index);
    // The block size bytes among the bytes from from to end.
    void take_block_sizes(std::uint8_t* bytes, std::uint64_t from, std::uint64_t end);
    void take_block_size_byte(std::uint8_t* byte, std::uint32_t index);

    std::uint64_t position_ = 0;            // of the next byte shown
    std::uint64_t header_ = kFirstHeader;   // where the next block header begins
    std::uint32_t length_ = 0;              // of that block, as its header's bytes arrive
    std::uint64_t block_sizes_ = 0;         // where the first STREAMINFO's block sizes begin; 0 before
    std::uint64_t block_sizes_end_ = 0;     // and end, within the block
    std::uint64_t stream_info_end_ = 0;
    std::uint8_t high_byte_ = 0;            // of the block size being read
    bool last_ = false;                     // that block is the last one
    bool stream_info_seen_ = false;
    bool done_ = false;                     // the last block's header has passed
};

#endif
