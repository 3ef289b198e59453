// A bare libFLAC decode of a stream in memory, frame by frame, into the
// packet layout: what the plugin's packets are compared with.
#ifndef FLACDEC_TESTS_SUPPORT_REFERENCE_DECODER_H
#define FLACDEC_TESTS_SUPPORT_REFERENCE_DECODER_H

#include <cstdint>
#include <vector>

namespace fixture {

struct ReferenceFrame {
    std::uint64_t first_sample = 0;
    std::uint32_t blocksize = 0;
    std::vector<std::uint8_t> pcm;  // 8-bit unsigned or 16-bit little-endian, interleaved
};

struct ReferenceStream {
    bool ok = false;  // decoded to the end without an error
    unsigned sample_rate = 0;
    unsigned channels = 0;
    unsigned bits = 0;
    std::uint64_t total_samples = 0;
    std::vector<ReferenceFrame> frames;

    // Every frame's PCM, one after the other.
    std::vector<std::uint8_t> all_pcm() const;
    // The same with the frames silent in silence of their length, in the
    // packets' layout: what a play of the stream with those frames damaged
    // delivers.
    std::vector<std::uint8_t> pcm_with_silence(const std::vector<std::size_t>& silent) const;
};

// Native FLAC, or Ogg FLAC when the bytes begin with an Ogg page.
ReferenceStream reference_decode(const std::vector<std::uint8_t>& bytes);

}  // namespace fixture

#endif
