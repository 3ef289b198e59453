// Where decoding can start again after damage, or near a seek's target: the
// first place, at or after an offset, where a frame header stands that the
// stream could hold. The decoder then has libFLAC decode the frame there,
// which checks its CRC-16; only a frame that passes both is taken as intact.
#ifndef FLACDEC_DECODER_FRAME_FINDER_H
#define FLACDEC_DECODER_FRAME_FINDER_H

#include <cstdint>
#include <limits>

#include "format/frame_header.h"
#include "format/stream_info.h"

class ByteSource;

// Where a frame found needs something after it that may follow a frame
// (frame_follows): after damage, but where the metadata ends; before the
// metadata's end, among bytes it claims; never just where an intact frame
// ended, whose CRC-16 ends there.
struct FollowerRule {
    bool after_damage = false;
    std::uint64_t claims_until = 0;
    std::uint64_t intact_end = std::numeric_limits<std::uint64_t>::max();

    bool needed_at(std::uint64_t offset) const {
        return offset != intact_end && ((after_damage && offset != claims_until) || offset < claims_until);
    }
};

// What a header must say to be taken, besides fitting the stream
// (header_fits_stream), and what its frame must show before libFLAC decodes
// it (format/frame_body.h): a body libFLAC would read, and, where the format
// fixes the frame's length, what follower asks at its end.
struct FrameWanted {
    std::uint32_t most_samples = 0;  // the block fits the decoder's buffer
    std::uint64_t min_first_sample = 0;
    std::uint64_t max_first_sample = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t until = std::numeric_limits<std::uint64_t>::max();  // headers from here on are not looked at
    bool marker_first = false;  // a "fLaC" marker right at the start is reported (files joined end to end)
    FollowerRule follower;
};

struct FrameCandidate {
    std::uint64_t offset = 0;
    FrameHeader header;
};

enum class FrameSearch { kFound, kNotFound, kHostFailure, kStreamMarker };

// Reads the source from offset from on, once, and stops at the first sync
// code whose header's CRC-8 holds and that says what wanted asks, and whose
// body shows what wanted asks (which may read up to a few hundred bytes
// at the header and where a sized frame ends). The source
// then stands anywhere. kHostFailure when a host call fails or a read
// stores nothing before the end; kStreamMarker, when wanted asks, for a
// stream marker at from.
FrameSearch find_next_frame(ByteSource& source, const StreamInfo& info, const FrameWanted& wanted,
                            std::uint64_t from, FrameCandidate* found);

// Whether something that may follow a frame stands at offset, into
// *follows: a frame header (its sync, codes and CRC-8 holding), another
// stream's "fLaC" marker, an ID3v1 or APEv2 tag, or the end of the source.
// The source is put back where it stood; false when a host call fails.
bool frame_follows(ByteSource& source, const StreamInfo& info, std::uint64_t offset, bool* follows);

// A frame header at or before target, found in the bytes between a frame
// known to begin at or before it (known) and the end of the stream, by
// guessing from the samples and bytes on either side and halving by turns,
// until the header's frame holds the target or what lies between is at most
// the largest frame: decoding from there reaches the target within a frame
// or two, whatever the stream's length.
// Headers numbering a sample at or past total (when total is not 0) are
// passed over, so that a false sync in the audio rarely misleads it. The
// stream ends at end_offset when that is not 0 (another stream joined on).
// *at is known when nothing better is found.
FrameSearch find_frame_before(ByteSource& source, const StreamInfo& info, std::uint32_t most_samples,
                              const FrameCandidate& known, std::uint64_t target, std::uint64_t total,
                              std::uint64_t end_offset, FrameCandidate* at);

#endif
