// The valid streams the damage fuzzer damages, made once with libFLAC's
// encoder: digital silence at the start and in the middle, blocks of 192 to
// 16,384 samples, 1 to 8 channels, 8, 12, 16 and 24 bits, with and without a
// seek table and a stated total, some with a VORBIS_COMMENT block, some with
// PADDING. Each is a few to 40 frames long, so that one damaged play stays
// quick. With each comes the same stream in every foreign format
// (damage_recipe.h): its frames are the stream's frames but for the one
// field, the same block sizes and frame numbers, and whole (both CRCs hold).
#ifndef FLACDEC_TESTS_FUZZ_DAMAGE_STREAMS_H
#define FLACDEC_TESTS_FUZZ_DAMAGE_STREAMS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/damage_recipe.h"
#include "tests/support/fixture_encoder.h"
#include "tests/support/reference_decoder.h"

namespace damage {

struct Stream {
    std::string name;
    fixture::Fixture fixture;
    fixture::ReferenceStream reference;  // the undamaged stream's decode, frame by frame
    std::uint64_t stated_total = 0;      // what STREAMINFO states, 0 for none
    std::vector<fixture::Fixture> foreign;  // by ForeignFormat

    std::size_t frames() const { return fixture.frame_offsets.size(); }
    std::size_t frame_begin(std::size_t k) const { return fixture.frame_offsets[k]; }
    std::size_t frame_end(std::size_t k) const;
    std::uint64_t first_sample(std::size_t k) const { return reference.frames[k].first_sample; }
    std::uint32_t block(std::size_t k) const { return reference.frames[k].blocksize; }
    // Samples in the undamaged stream, stated or not.
    std::uint64_t total() const { return first_sample(frames() - 1) + block(frames() - 1); }
    // STREAMINFO's largest block: a packet's bound, and the longest silence
    // that may pad a damaged end.
    std::uint32_t max_block() const { return fixture.shape.blocksize; }
    // Bytes one sample of every channel takes in a packet.
    std::size_t sample_bytes() const { return reference.channels * (reference.bits == 8 ? 1u : 2u); }
    std::uint8_t silence_byte() const { return reference.bits == 8 ? 0x80 : 0x00; }
    // Frame k's counterpart in a foreign format.
    std::vector<std::uint8_t> foreign_frame(ForeignFormat format, std::size_t k) const;
};

// The streams, made on the first call; the same order on every run, since
// a recipe names its stream by its index.
const std::vector<Stream>& streams();

}  // namespace damage

#endif
