// Timeline: where the samples of each intact frame go in what the host is
// given, and the silence owed for the places of damaged frames. A value with
// no libFLAC behind it: the decoder tells it of frames, damage, the end of
// the audio and seeks, and delivers what it says.
//
// The rules:
// - An intact frame is never cut short, whatever a stated total says; only
//   what was already delivered (a frame met twice, or the part of a frame
//   before a seek's target) is skipped.
// - A frame that begins past the end of what was delivered leaves a gap:
//   the places of frames that were damaged or lost. The gap is owed as
//   silence when it is proven: the frame ends within a stated total, or,
//   without one, the gap is at most five seconds (a longer one is more
//   likely a stream cut from a longer one than lost audio). Otherwise the
//   timeline follows the frame.
// - A damaged last frame has no next frame to prove its length: the stated
//   total does, for at most one block past the last intact frame met, so
//   that a file cut short is not stretched to its stated length with
//   silence. After a seek into such an end the silence runs from the
//   target; a seek into a damaged end longer than a block gives nothing,
//   as the play does.
#ifndef FLACDEC_DECODER_TIMELINE_H
#define FLACDEC_DECODER_TIMELINE_H

#include <cstdint>

// A gap of at most this many seconds is proven without a stated total.
constexpr std::uint64_t kUnprovenGapSeconds = 5;

class Timeline {
public:
    // What of an intact frame to deliver: the samples from skip on, deliver
    // of them (0: none), after the silence owed before it.
    struct Placement {
        std::uint32_t skip = 0;
        std::uint32_t deliver = 0;
    };

    // Samples as the frames number them, from first_sample on. stated_end:
    // the sample after the stated total, 0 when STREAMINFO states none;
    // block_size: the largest block.
    Timeline(std::uint64_t first_sample, std::uint64_t stated_end, std::uint32_t sample_rate,
             std::uint32_t block_size);
    Timeline() : Timeline(0, 0, 0, 0) {}

    // An intact frame of samples samples beginning at first_sample.
    Placement place(std::uint64_t first_sample, std::uint32_t samples);
    // Damage was met after the last frame placed.
    void note_damage() { damage_since_frame_ = true; }
    // The audio has ended: a damaged last frame is owed its silence.
    void end_of_audio();
    // The next sample delivered is target; nothing owed is kept.
    void seek(std::uint64_t target);

    std::uint64_t silence_pending() const { return silence_; }
    // Takes at most most samples of the silence owed, for one packet.
    std::uint32_t take_silence(std::uint32_t most);
    // The sample after everything placed and owed so far.
    std::uint64_t end_sample() const { return end_; }

private:
    bool gap_is_proven(std::uint64_t first_sample, std::uint64_t frame_end) const;

    std::uint64_t stated_end_;
    std::uint64_t unproven_gap_limit_;
    std::uint32_t block_size_;
    std::uint64_t end_ = 0;
    std::uint64_t silence_ = 0;
    std::uint64_t last_frame_end_ = 0;  // of the last intact frame met since the start or a seek
    bool damage_since_frame_ = false;
};

#endif
