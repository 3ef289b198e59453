// A recipe carried out: its stream damaged, played through the loaded
// plugin as the host plays it, and judged by the oracle. The one way the
// fuzz target, its seed writer and the tests run a recipe.
#ifndef FLACDEC_TESTS_FUZZ_DAMAGE_PLAY_H
#define FLACDEC_TESTS_FUZZ_DAMAGE_PLAY_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/damage_recipe.h"
#include "tests/fuzz/damage_streams.h"
#include "tests/fuzz/damaged_file.h"
#include "tests/fuzz/ogg_damage.h"
#include "tests/support/player.h"

namespace damage {

// The sample a seek asks for: always one a timestamp designates exactly
// (a multiple of 441 at 44.1 kHz, whose time is a whole number of the
// host's 10-microsecond units), so the oracle knows the target.
std::uint64_t seek_sample(const Stream& stream, const SeekStep& seek);
std::uint64_t seek_sample(const OggStream& stream, const SeekStep& seek);
// The host's timestamp for such a sample.
std::int64_t timestamp_of(std::uint64_t sample);

struct Outcome {
    const Stream* stream = nullptr;  // of a native recipe
    DamagedFile file;
    const OggStream* ogg_stream = nullptr;  // of an Ogg recipe
    DamagedOgg ogg_file;
    std::vector<std::uint64_t> seek_samples;
    fixture::Play play;
    std::string fault;  // empty when the play is as it must be
};

// The descriptors must be registered (load_plugin, or plugin_open in the
// fuzz target). The console lines of decoding errors go to standard output.
Outcome carry_out(const Recipe& recipe);

// What a fault prints: the fault, then the stream and its damage.
std::string fault_line(const Recipe& recipe, const Outcome& outcome);

}  // namespace damage

#endif
