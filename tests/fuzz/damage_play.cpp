#include "tests/fuzz/damage_play.h"

#include "tests/fuzz/damage_oracle.h"

namespace damage {

namespace {

// Samples per whole number of the host's time units at 44.1 kHz.
constexpr std::uint64_t kGrid = 441;

std::uint64_t on_grid(std::uint64_t sample) { return sample / kGrid * kGrid; }

// More packets than any timeline of the stream holds (a frame or a block of
// silence each, and the rest of a frame after a seek), so that "to the end"
// ends, and a play that would go on for ever shows as too long.
int packet_bound(const Stream& s) { return static_cast<int>(2 * s.frames() + 16); }

}  // namespace

std::uint64_t seek_sample(const Stream& s, const SeekStep& seek) {
    if (seek.mode == SeekStep::kShare) {
        return on_grid((seek.value & 0xFFFF) * s.total() / 65536);
    }
    return on_grid(seek.value % (s.total() + s.max_block()));
}

std::uint64_t seek_sample(const OggStream& s, const SeekStep& seek) {
    if (seek.mode == SeekStep::kShare) {
        return on_grid((seek.value & 0xFFFF) * s.total / 65536);
    }
    return on_grid(seek.value % (s.total + s.block));
}

std::int64_t timestamp_of(std::uint64_t sample) { return static_cast<std::int64_t>(sample / kGrid * 1000); }

namespace {

// The work on damage is bounded by the bytes moved past: the open's play and
// the run after each seek each read at most a constant times the file,
// whatever its damage, and libFLAC's buffer besides.
std::string work_fault(std::size_t file_bytes, std::size_t seeks, std::uint64_t bytes_read) {
    constexpr std::uint64_t kReadsPerFileByte = 32;
    constexpr std::uint64_t kReadsBesides = 256u << 10;
    const std::uint64_t runs = 1 + std::uint64_t{seeks};
    const std::uint64_t most = runs * (kReadsPerFileByte * file_bytes + kReadsBesides);
    if (bytes_read <= most) {
        return "";
    }
    return "the play and its " + std::to_string(seeks) + " seeks read " + std::to_string(bytes_read) +
           " bytes of a file of " + std::to_string(file_bytes) + " (at most " + std::to_string(most) + ")";
}

// The packets read after the open and after each seek, as the recipe says,
// with this bound for "to the end".
fixture::PlayOptions options_of(const Recipe& recipe, const std::vector<std::uint64_t>& samples, int bound) {
    fixture::PlayOptions options;
    const int first = recipe.first_packets % 16;
    options.max_packets = first > 0 ? first : bound;
    for (std::size_t i = 0; i < recipe.seeks.size(); ++i) {
        fixture::Seek seek;
        seek.timestamp = timestamp_of(samples[i]);
        const int packets = recipe.seeks[i].packets % 8;
        seek.max_packets = packets > 0 ? packets : bound;
        options.seeks.push_back(seek);
    }
    return options;
}

Outcome carry_out_ogg(const Recipe& recipe) {
    const std::vector<OggStream>& all = ogg_streams();
    Outcome out;
    out.ogg_stream = &all[recipe.stream % all.size()];
    const OggStream& s = *out.ogg_stream;
    out.ogg_file = damaged_ogg(s, recipe.ogg_damage);
    for (const SeekStep& step : recipe.seeks) {
        out.seek_samples.push_back(seek_sample(s, step));
    }
    const int bound = static_cast<int>(2 * s.frames() + 16);
    out.play = fixture::play(out.ogg_file.bytes, options_of(recipe, out.seek_samples, bound));
    out.fault = fault_in_damaged_ogg_play(s, out.ogg_file, out.seek_samples, out.play);
    if (out.fault.empty()) {
        out.fault = work_fault(out.ogg_file.bytes.size(), recipe.seeks.size(), out.play.bytes_read);
    }
    return out;
}

}  // namespace

Outcome carry_out(const Recipe& recipe) {
    if (recipe.ogg) {
        return carry_out_ogg(recipe);
    }
    const std::vector<Stream>& all = streams();
    Outcome out;
    out.stream = &all[recipe.stream % all.size()];
    const Stream& s = *out.stream;
    out.file = damaged(s, recipe.damage);
    fixture::PlayOptions options;
    const int first = recipe.first_packets % 16;
    options.max_packets = first > 0 ? first : packet_bound(s);
    for (const SeekStep& step : recipe.seeks) {
        const std::uint64_t sample = seek_sample(s, step);
        out.seek_samples.push_back(sample);
        fixture::Seek seek;
        seek.timestamp = timestamp_of(sample);
        const int packets = step.packets % 8;
        seek.max_packets = packets > 0 ? packets : packet_bound(s);
        options.seeks.push_back(seek);
    }
    out.play = fixture::play(out.file.bytes, options);
    out.fault = fault_in_damaged_play(s, out.file, out.seek_samples, out.play);
    if (out.fault.empty()) {
        out.fault = work_fault(out.file.bytes.size(), recipe.seeks.size(), out.play.bytes_read);
    }
    return out;
}

std::string fault_line(const Recipe& recipe, const Outcome& outcome) {
    const std::string what =
        outcome.ogg_stream != nullptr ? describe_ogg(*outcome.ogg_stream, recipe) : describe(*outcome.stream, recipe);
    return "damage fault: " + outcome.fault + " [" + what + "]";
}

}  // namespace damage
