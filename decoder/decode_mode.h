// The decoder's modes: what it is doing between two calls of libFLAC, each
// with the data that means something in that mode alone.
#ifndef FLACDEC_DECODER_DECODE_MODE_H
#define FLACDEC_DECODER_DECODE_MODE_H

#include <cstdint>
#include <optional>
#include <variant>

#include "decoder/frame_finder.h"

namespace mode {

// What a search for the next frame has cost so far: where it began, and
// the bytes libFLAC read for the places that failed.
struct SearchWork {
    std::uint64_t began = 0;
    std::uint64_t spent = 0;
};

// A frame the search found, while libFLAC decodes it for the first time:
// it counts once libFLAC hands it over intact, within budget bytes read,
// and a frame of the stream follows it (or the file ends).
struct Verification {
    FrameCandidate candidate;
    std::uint64_t min_sample = 0;  // of the search that found it, which goes on past it when it fails
    std::uint32_t budget = 0;      // bytes libFLAC may still read for it
    std::uint32_t read = 0;        // bytes libFLAC has read for it
    SearchWork work;               // of the search that found it
    bool after_damage = false;  // of the search that found it
};

// libFLAC decodes on from where the source stands.
struct Decoding {
    std::optional<Verification> verifying;
};

// Inside libFLAC's own search for a seek's target, which has no bound of
// its own on what it reads: past its budget its reads are refused and the
// search fails.
struct LibflacSeek {
    std::uint32_t budget = 0;  // bytes it may still read
};

// Look for the next frame from offset from on, beginning no earlier than
// sample min_sample.
struct Resync {
    std::uint64_t from = 0;
    std::uint64_t min_sample = 0;
    SearchWork work;
    bool after_damage = false;  // else a seek's, from a frame it found or knows
};

// No frame is left; a seek goes on from here.
struct EndOfAudio {};

// For good: nothing more is decoded, and seeks do not revive it. Also the
// mode of a decoder not yet opened.
struct Failed {};

}  // namespace mode

using DecodeMode = std::variant<mode::Failed, mode::Decoding, mode::LibflacSeek, mode::Resync, mode::EndOfAudio>;

#endif
