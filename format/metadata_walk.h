// MetadataWalk: the metadata block headers followed through the bytes of a
// stream as they are read from its "fLaC" marker on. The format allows one
// STREAMINFO, the first block; a later block of type 0 is damage (a retyped
// block, or a second stream's header pasted in), and libFLAC would read it
// as the stream's STREAMINFO, replacing the first one's rate, depth and
// block sizes, or fail the metadata when its length is not STREAMINFO's.
// The walk turns every STREAMINFO after the first into PADDING in the bytes
// it is shown, so that libFLAC skips it unread.
#ifndef FLACDEC_FORMAT_METADATA_WALK_H
#define FLACDEC_FORMAT_METADATA_WALK_H

#include <cstdint>

class MetadataWalk {
public:
    // The next bytes read, in order, from the marker on; rewritten in place.
    void pass(std::uint8_t* bytes, std::uint32_t count);

private:
    static constexpr std::uint64_t kFirstHeader = 4;  // after "fLaC"

    void take_header_byte(std::uint8_t* byte, std::uint32_t index);

    std::uint64_t position_ = 0;            // of the next byte shown
    std::uint64_t header_ = kFirstHeader;   // where the next block header begins
    std::uint32_t length_ = 0;              // of that block, as its header's bytes arrive
    bool last_ = false;                     // that block is the last one
    bool stream_info_seen_ = false;
    bool done_ = false;                     // the last block's header has passed
};

#endif
