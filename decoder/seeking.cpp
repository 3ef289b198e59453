// DecoreDecoder's seeks: libFLAC's search where the stream's frame numbers
// allow it, the decoder's own from its index of intact frames otherwise, and
// the check of where either landed.
#include <cassert>

#include "decoder/decore_decoder.h"
#include "platform/double_precision.h"

namespace {

// What libFLAC's search may read: its bisection reads about a frame per
// probe, some 30 probes over the longest file, so a clean stream's search
// stays well within this; in damage it would read on without end (a probe
// runs through every byte of garbage to the next frame, and again for each
// probe), and past this it is stopped for the decoder's own search.
constexpr std::uint32_t kSeekReadFloor = 2u << 20;
constexpr std::uint32_t kSeekReadCap = 8u << 20;
constexpr std::uint32_t kSeekReadFrames = 32;

std::uint32_t seek_read_budget(const StreamInfo& info) {
    const std::uint64_t frames = std::uint64_t{kSeekReadFrames} * longest_frame_bytes(info, info.largest_block);
    return frames < kSeekReadFloor ? kSeekReadFloor : frames > kSeekReadCap ? kSeekReadCap : static_cast<std::uint32_t>(frames);
}

}  // namespace

void DecoreDecoder::seek(std::uint64_t target) noexcept {
    if (ogg_) {
        ogg_->seek(target);
        return;
    }
    if (failed()) {
        return;
    }
    assert(total_samples() == 0 || target < total_samples());
    const std::uint64_t target_sample = first_sample_ + target;
    join_base_ = 0;  // the target lies in the first stream
    furthest_end_ = 0;
    timeline_.seek(target_sample);
    packets_.drop_pending();
    mode_ = mode::Decoding{};
    // The nearest frame of the index at or before the target: met in the
    // order of the stream, so that every frame after it in the bytes comes
    // after it on the timeline too (the last intact frame need not be: it
    // may have been a frame given twice).
    const FrameIndex::Entry known = index_.at_or_before(target_sample);
    seek_check_ = SeekCheck{target_sample, known, target_sample + info_.sample_rate};
    seek_reads_until_ = libflac_read_ + 2 * std::uint64_t{seek_read_budget(info_)};
    if (!info_.frames_counted && seek_with_libflac(target_sample)) {
        return;
    }
    if (!failed()) {
        seek_from_the_index(target_sample, known);  // a failed search has handed nothing over
    }
}

bool DecoreDecoder::seek_with_libflac(std::uint64_t target) {
    // From a state seek_absolute() refuses libFLAC is flushed first; it
    // seeks the source itself.
    const ::FLAC__StreamDecoderState state = flac_.get_state();
    if ((state == FLAC__STREAM_DECODER_ABORTED || state == FLAC__STREAM_DECODER_SEEK_ERROR) && !flac_.flush()) {
        fail();
        return false;
    }
    mode_ = mode::LibflacSeek{seek_read_budget(info_)};
    bool found = false;
    {
        // libFLAC's search interpolates in double: under the host's word an
        // unmasked exception would fault inside it, and a flag it raised
        // would fault at the host's next floating-point instruction.
        DoublePrecisionScope scope;
        found = flac_.seek_absolute(target);
    }
    if (failed()) {
        return false;
    }
    mode_ = mode::Decoding{};
    // Found, libFLAC has handed the target frame over (see 7 above). After
    // it libFLAC would fill a gap to the next frame with silence of its
    // own; flushed, it has no last frame to fill from.
    return found && restart_at(intact_end_.offset);
}

void DecoreDecoder::seek_from_the_index(std::uint64_t target, const FrameIndex::Entry& known) {
    // From the known frame the bytes up to the end are searched for a
    // header nearer the target.
    FrameCandidate from;
    from.offset = known.offset;
    from.header.first_sample = known.sample;
    from.header.block_size = known.samples;
    FrameCandidate near;
    const std::uint64_t end = total_samples() != 0 ? first_sample_ + total_samples() : 0;
    if (find_frame_before(source_, info_, packets_.most_samples(), from, target, end, first_stream_end_, &near) ==
        FrameSearch::kHostFailure) {
        fail();
        return;
    }
    // Decoding from the known frame itself needs no check.
    if (near.offset == known.offset) {
        seek_check_.reset();
    }
    search_from(near.offset, near.header.first_sample);
}

bool DecoreDecoder::seek_went_astray(std::uint64_t first_sample) {
    if (!seek_check_) {
        return false;
    }
    const std::uint64_t end = timeline_.end_sample();
    if (first_sample > end) {
        return return_to_seek_fallback();
    }
    if (first_sample == end && end >= seek_check_->settled_at) {
        seek_check_.reset();  // the frames went on in order past the target
    }
    return false;
}

bool DecoreDecoder::return_to_seek_fallback() {
    if (!seek_check_) {
        return false;
    }
    const FrameIndex::Entry fallback = seek_check_->fallback;
    seek_check_.reset();
    join_base_ = 0;  // the fallback is a frame of the first stream
    furthest_end_ = 0;
    search_from(fallback.offset, fallback.sample);
    return true;
}
