// FrameIndex: intact frames met while playing, as their first sample and
// the byte offset where they begin, for a seek that libFLAC cannot carry out
// (or that the stream's frame numbers do not allow): decoding restarts at
// the nearest one at or before the target. A fixed number of entries, in
// the order of the stream; when it is full every other entry goes and the
// spacing between entries doubles, so any length of stream fits.
#ifndef FLACDEC_DECODER_FRAME_INDEX_H
#define FLACDEC_DECODER_FRAME_INDEX_H

#include <cstddef>
#include <cstdint>

class FrameIndex {
public:
    struct Entry {
        std::uint64_t sample = 0;
        std::uint64_t offset = 0;
        std::uint32_t samples = 0;  // its length; 0 when not known
    };
    static constexpr std::size_t kCapacity = 256;

    // Starts over with the stream's first frame; entries are then at least
    // spacing samples apart (1 at the least).
    void reset(Entry first_frame, std::uint64_t spacing);
    // A frame met intact; kept when it lies at least the spacing past the
    // last entry (so frames met again after a seek back add nothing).
    void add(Entry frame);
    // The last entry at or before sample; the first frame's when none is.
    Entry at_or_before(std::uint64_t sample) const;

    std::size_t size() const { return count_; }

private:
    Entry entries_[kCapacity];
    std::size_t count_ = 0;
    std::uint64_t spacing_ = 1;
};

#endif
