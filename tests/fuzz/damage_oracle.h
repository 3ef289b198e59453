// The damage fuzzer's oracle: what a play of a damaged file must deliver,
// worked out from which reference frames still stand in it, and the check of
// a play against that.
//
// The timeline. A decoder reads the file forward, so the frames it can give
// are the occurrences (damaged_file.h) in file order; one whose samples lie
// behind what was already delivered (a duplicate, or a copy that comes after
// later frames) is not delivered again, and a copy that stands where its
// damaged original stood is that frame, intact. (The damage only ever puts
// a copy after its original, so no copy runs ahead of the frames between.)
// From a start sample on (the stream's start, stream_start, for the play
// from the open; the target counted from there after a seek):
//   - every intact frame arrives exactly, bytes equal to the reference decode
//     of the undamaged stream, the frame holding the start sample from it on;
//   - between two intact frames, and before the first, the place of the
//     damaged or deleted frames is silence (0x00, 0x80 at 8 bits) of exactly
//     its length (or, for a frame whose intact copy stands elsewhere in the
//     file, that frame's own audio, which a seek may land on), since the
//     next intact frame's number proves that length:
//     always when STREAMINFO states the total and the next frame ends within
//     it, and for a gap of at most 5 s when it states none. A gap not proven
//     is left out, and the next intact frame follows the last one directly;
//   - after the last intact frame, a damaged end is silence up to the stated
//     total when that is at most one block away, and nothing otherwise: a
//     stream that states no total, or whose damaged end is longer, ends with
//     its last intact frame. That silence may be missing, wholly or in part
//     (a file cut at a frame's end looks whole), so a play may end anywhere
//     from the last intact frame's end to the timeline's end, never before.
//     Nothing comes past the timeline's end, so nothing past the stated total.
// A frame of another format (a rate, channel count or depth other than
// STREAMINFO's), intact as it may be, is none of the stream's occurrences:
// in place of frames it is damage to them, and put before a frame it takes
// no place. A block after STREAMINFO given STREAMINFO's type damages no
// frame; the plugin reads it as padding, so the first STREAMINFO stands.
//
// Which occurrences the decoder has, and in what order, follows its way
// through the file from the stream's start (for a seek's run too, which
// delivers from its target): a frame decoded on from the one before is
// had; one a search finds, only when it numbers no sample before the end
// of the last one had, and (but for the frame a seek lands on) something
// that may follow a frame stands where it ends: a frame header, a stream
// marker, a tag or the file's end. A search past headers dense enough to
// spend its budget (each fitting header costing up to the longest frame of
// its block, against 8 bytes per byte moved past and a slack) steps past
// what libFLAC read: a frame beginning within that reach after such
// headers may come as silence, and the search goes on past it (a seek's
// run counts the budget from the metadata's end: its search may have
// begun anywhere before).
//
// Metadata lengths made larger. The metadata ends where a reader that
// follows the block lengths of the damaged bytes finds (metadata_end_read):
// libFLAC's read ends there when the open succeeds. When an intact frame
// numbering the stream's first sample stands right there (in a stream that
// states no total any frame does: the stream begins at it), decoding begins
// there and no frame before it is read. Otherwise the frames the metadata
// hides are looked for from the end of STREAMINFO, and the timeline is the
// ordinary one over every occurrence, but a frame a search finds among the
// bytes the metadata claims counts only when something that may follow a
// frame (as above) follows it, a seek's landing too. A seek whose target
// such a frame without one holds is not judged on its timeline: whether it
// is had turns on whether the seek's search lands on it or on an earlier
// frame.
//
// Files joined end to end. An appended file's start (its marker, STREAMINFO
// and block headers, whole) is recognised only where the last frame the
// decoder had ends, or, before any, where decoding begins. Of the stream's
// rate, channels, depth and block sizes, the joined stream plays on, its
// frames placed after that frame's end sample by their own numbers, its
// gaps proven as above (past the stated total none is) and no silence owed
// after it; of another format, the audio ends there, as it would at the
// file's end. Not recognised (the frame before it damaged), its frames are
// met as a search meets any: copies, passed over when behind the timeline.
// Until a run judged has delivered past a recognised join of the stream's
// format, a seek's search may land in the joined stream, whose numbers hold
// the target too, and such a seek's run is not judged on its timeline.
//
// The open fails only on damaged metadata: while the metadata is the
// stream's, retyped blocks aside, and an intact frame stands, the file is
// recognised (when longer than the 1,024 bytes the probe needs), the open
// succeeds and it reports the total STREAMINFO states, or, when it states
// none and the file ends with an intact frame, that frame's end by its own
// number (a joined copy's last frame ends where the first stream's does),
// counted from the stream's start. A lengthened block may fail the open or
// the probe; an open that succeeds reports the same total.
//
// A seek's target is the sample the plugin computes from the host's
// timestamp: the recipe's sample when it lies within the length the open
// reported, else 0. What the packets read after a seek give must be the
// timeline from the target on, as far as they reach; when they end, they
// must have reached the last intact frame's end.
//
// Every packet holds at least one sample and at most one block (STREAMINFO's
// largest), in whole samples of every channel; and the play passes
// fixture::fault_in, the contract's checks.
//
// A damaged frame that still passes both CRCs (a chance of about one in
// 65,536 for a burst over a frame) is a frame to any decoder, though not one
// of the stream's. When the timeline check fails and a plain libFLAC decode
// of the damaged file meets such a frame, or a header of the stream the
// plugin's search may try (none of the stream's frames begins there)
// starts one, the play is not judged on its timeline, only by the
// contract's checks. That decode reads retyped
// blocks as padding, as the plugin shows them, and a frame of another
// format is no such frame: it fits no decode of this stream.
#ifndef FLACDEC_TESTS_FUZZ_DAMAGE_ORACLE_H
#define FLACDEC_TESTS_FUZZ_DAMAGE_ORACLE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/damage_streams.h"
#include "tests/fuzz/damaged_file.h"
#include "tests/support/player.h"

namespace damage {

// A stretch of the expected delivery.
struct Segment {
    enum Kind { kFrame, kGap, kEnd } kind = kFrame;
    std::size_t frame = 0;  // kFrame: the frame; kGap: the first frame whose place it holds
    std::uint64_t first_sample = 0;
    std::uint64_t samples = 0;
    std::size_t at = 0;         // its first byte in the delivery
    std::uint64_t base = 0;     // the sample its stream's frames number 0 at (past a join)
    bool joined = false;        // in a stream joined on
    // kFrame: found after headers dense enough to spend the search's budget,
    // which then steps past what libFLAC read: it may come as silence.
    bool may_be_silent = false;
};

struct Timeline {
    static constexpr std::size_t kNoJoin = SIZE_MAX;
    std::uint64_t start = 0;
    std::vector<std::uint8_t> bytes;  // the whole delivery from start on
    std::size_t required = 0;         // bytes up to the last intact frame's end
    std::vector<Segment> segments;
    // Where the delivery meets the first joined stream the decoder
    // recognises, in bytes; and whether it is of the stream's format (it
    // plays on) or not (the audio ends there).
    std::size_t join_at = kNoJoin;
    bool joined_same_format = false;
    // The frames the decoder may meet intact somewhere in the file (a copy
    // a seek lands on, say): their own audio may fill their damaged place.
    std::vector<bool> reachable;
    // After a seek: false when the frame holding the target has nothing
    // after it that may follow a frame: a search after damage rejects it,
    // a seek's landing on it or decoding on to it has it.
    bool landing_known = true;
};

// The delivery from start on; after_seek: the run begins with a seek.
Timeline timeline_from(const Stream& stream, const DamagedFile& file, std::uint64_t start, bool after_seek = false);

// Where the metadata ends for a reader that follows the block lengths of
// the damaged bytes from the marker to the block flagged last (past the
// file's end when a length runs past it); kNoMetadataEnd when the headers
// run out first. Where libFLAC's read ends when the open succeeds.
constexpr std::size_t kNoMetadataEnd = SIZE_MAX;
std::size_t metadata_end_read(const DamagedFile& file);

// Where the stream begins, as its frames number it: 0, or, in a stream that
// states no total whose first frames are gone or hidden, the first sample
// of the intact frame that stands where the metadata ends as read (the
// stream was cut out of a longer one, for all a decoder can tell). The
// host's samples, seek targets and the reported total count from there.
std::uint64_t stream_start(const Stream& stream, const DamagedFile& file);

// The sample count the open reported, from its duration in microseconds.
std::uint64_t reported_total(const Stream& stream, std::int64_t duration);

// The fault the play shows, or empty: a one-line description of what was
// lost, misplaced or wrong, and where. seek_samples are the samples the
// play's seeks asked for, in order.
std::string fault_in_damaged_play(const Stream& stream, const DamagedFile& file,
                                  const std::vector<std::uint64_t>& seek_samples, const fixture::Play& play);

// Whether a plain libFLAC decode of the file meets a frame of the stream's
// format that passes its checks but is none of the stream's occurrences.
bool has_forged_frame(const Stream& stream, const DamagedFile& file);

}  // namespace damage

#endif
