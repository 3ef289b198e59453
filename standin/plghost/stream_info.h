// What any host can read from a FLAC file itself: its STREAMINFO block, which
// tells plghost the packets' sample size and what length to expect.
#ifndef FLACDEC_STANDIN_PLGHOST_STREAM_INFO_H
#define FLACDEC_STANDIN_PLGHOST_STREAM_INFO_H

#include <cstdint>
#include <string>

namespace standin {

struct StreamInfo {
    bool found = false;
    unsigned bits_per_sample = 0;
    std::uint64_t total_samples = 0;  // 0: the stream does not state it
    unsigned max_block_size = 0;      // 0 or 1: more than the 16-bit field can state
};

// The STREAMINFO block, found by walking the metadata block headers from the
// "fLaC" marker (behind any ID3v2 tags in front of it) up to the last
// block, wherever STREAMINFO stands among them. Without one, the depth the
// first frame's header states, where the metadata ends or at byte 0 of a
// file with no marker, and no total. found is false when the file cannot
// be read, or holds neither.
StreamInfo read_stream_info(const std::string& path);

}  // namespace standin

#endif
