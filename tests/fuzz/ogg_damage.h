// The damage fuzzer's Ogg streams, the damage of their pages, and the
// oracle of their plays.
//
// The streams are written by libFLAC's Ogg encoder (fixture::make_ogg):
// the mapping header's page, the comment page, then pages of frames, one
// packet a frame; a page holds four packets or more, and runs on to the
// next only when its 255 segments are full, so only frames of some 16 KiB
// run over pages. Each stays under five seconds, and one that states no
// total under the tail the decoder reads for its length, so that every gap
// is proven and the last page is always within that tail.
//
// The damage (damage_recipe.h, OggDamage) only ever touches the pages of
// frames, so the open always succeeds. A page whose bytes changed fails its
// CRC and counts as lost, as does a page cut short; garbage never makes a
// page (its copies of page headers fail their CRCs).
//
// What libogg hands over follows from the pages that stand intact, in file
// order: a packet is had when every page it lies on comes whole, one right
// after another in the stream's page sequence; a page out of sequence (after
// a loss, or a copy) drops the packet begun before it and the part of a
// packet it continues. The frames of the packets had, in that order, are
// the decoder's; one behind what was delivered (a copy) is not delivered
// again.
//
// The oracle: the timeline from the stream's start is every frame had, at
// its place, exactly as the reference decode gives it; the places of
// frames not had before one that is are silence of exactly their length
// (the frame's number proves it: the stream states its total, or the gap is
// under five seconds); after the last frame had, silence up to the stated
// total when that is at most one block away, which may be missing wholly or
// in part; nothing else. A play and each seek's run deliver that timeline
// from their start (the seek's target, or 0 for a target at or past the
// reported total) as far as they read, and, when they end, at least up to
// the last frame had. The open reports the stated total, or the granule
// position of the last intact page. A seek in a file holding a copy of a
// page (after a later page) may land on the copy, where the frames between its original and it
// are passed over, and so may the search for a frame libFLAC zeroed after
// its made-up silence; a seek may land past a capture pattern where libogg
// waits for ever (DamagedOgg::sync_stop) and play on, over the frames
// after it (the timeline as if libogg went on there): such runs are judged
// only on what can be, every frame's place holding its own audio or
// silence, and nothing past the timeline.
#ifndef FLACDEC_TESTS_FUZZ_OGG_DAMAGE_H
#define FLACDEC_TESTS_FUZZ_OGG_DAMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/damage_recipe.h"
#include "tests/support/fixture_encoder.h"
#include "tests/support/player.h"

namespace damage {

// A frame's packet part on a page.
struct PacketPart {
    std::size_t frame = 0;
    bool begins = false;  // the packet begins on this page
    bool ends = false;    // and ends on it
};

struct OggStream {
    std::string name;
    fixture::Fixture fixture;
    std::vector<fixture::OggPageSpan> pages;
    std::vector<std::vector<PacketPart>> parts;  // by page; none on the header pages
    std::vector<std::vector<std::uint8_t>> frame_pcm;  // the reference decode, frame by frame, packed
    std::uint64_t stated_total = 0;  // 0 for none
    std::uint64_t total = 0;
    std::uint32_t block = 0;
    std::size_t sample_bytes = 0;
    std::uint8_t silence_byte = 0;
    unsigned sample_rate = 44100;

    std::size_t frames() const { return frame_pcm.size(); }
    std::uint64_t first_sample(std::size_t k) const { return std::uint64_t{block} * k; }
    std::uint64_t samples(std::size_t k) const { return frame_pcm[k].size() / sample_bytes; }
    static constexpr std::size_t kFirstAudioPage = 2;
};

// Made on the first call, in the same order on every run: append, never reorder.
const std::vector<OggStream>& ogg_streams();

// A stretch of the damaged file: a page of the stream (as it stands: intact
// or not) or garbage.
struct OggPiece {
    static constexpr std::size_t kGarbage = SIZE_MAX;
    std::size_t page = kGarbage;
    bool intact = false;
    std::vector<std::uint8_t> bytes;
};

struct DamagedOgg {
    std::vector<std::uint8_t> bytes;
    std::vector<OggPiece> pieces;
    bool copies = false;  // some page stands after a later one: a copy (its original there or not)
    // A capture pattern outside the intact pages (in garbage, or a damaged
    // page's own) whose page would end past the file's end: libogg waits
    // there for the rest of it, and no page after it reaches libFLAC but
    // through a seek's landing past it. OggPiece::kGarbage when none.
    std::size_t sync_stop = OggPiece::kGarbage;
};

DamagedOgg damaged_ogg(const OggStream& stream, const std::vector<OggDamage>& damage);

// The frames libogg and libFLAC hand over, in order; past_stop: as if
// libogg went on past sync_stop, as a seek's landing past it does.
std::vector<std::size_t> frames_had(const OggStream& stream, const DamagedOgg& file, bool past_stop = false);

// The timeline from the stream's start: the bytes, those up to the last
// frame had's end, and by sample the frame whose place each stretch holds.
struct OggTimeline {
    std::vector<std::uint8_t> bytes;
    std::uint64_t required_samples = 0;
};
OggTimeline ogg_timeline(const OggStream& stream, const DamagedOgg& file, bool past_stop = false);

// The total the open must report.
std::uint64_t ogg_total_to_report(const OggStream& stream, const DamagedOgg& file);

std::string fault_in_damaged_ogg_play(const OggStream& stream, const DamagedOgg& file,
                                      const std::vector<std::uint64_t>& seek_samples, const fixture::Play& play);

std::string describe_ogg(const OggStream& stream, const Recipe& recipe);

}  // namespace damage

#endif
