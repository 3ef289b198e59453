#include "decoder/frame_finder.h"

#include <cassert>
#include <cstring>

#include "format/frame_body.h"
#include "io/byte_source.h"

namespace {

// Bytes read at a time; the last header's worth of each read is looked at
// again with the next, so that a header across two reads is seen whole.
constexpr std::uint32_t kScanBytes = 4096;

// value * numerator / denominator in integers (no floating point under the
// host's control word), the two shifted down together until the denominator
// fits 32 bits. The numerator then does too (it is a sample count up to the
// denominator, or a block size), so no product overflows.
std::uint64_t scaled(std::uint64_t value, std::uint64_t numerator, std::uint64_t denominator) {
    while (denominator > 0xFFFFFFFFu) {
        numerator >>= 1;
        denominator >>= 1;
    }
    assert(denominator != 0);  // the callers' sample spans end past the target, which lies past their start
    return value / denominator * numerator + value % denominator * numerator / denominator;
}

enum class Scan { kFound, kUntil, kReadOn, kHostFailure };

// Whether the held bytes, left of them to the source's end, begin with
// something that may follow a frame: a frame header (of this stream or of
// another format: its number is not held against the frame's, so that a
// frame given twice after it or a damaged one costs it nothing), a "fLaC"
// marker, an ID3v1 tag that ends the source or an APEv2 tag. *header is
// scratch.
bool ends_frame_bytes(const std::uint8_t* bytes, std::uint32_t held, const StreamInfo& info, FrameHeader* header,
                      std::uint64_t left) {
    constexpr std::uint32_t kId3v1Bytes = 128;
    if (read_frame_header(bytes, held, info, header)) {
        return true;
    }
    return (held >= 4 && std::memcmp(bytes, "fLaC", 4) == 0) ||
           (held >= 3 && left == kId3v1Bytes && std::memcmp(bytes, "TAG", 3) == 0) ||
           (held >= 8 && std::memcmp(bytes, "APETAGEX", 8) == 0);
}

// Whether the header at p, of which available bytes are held, says what
// wanted asks and fits the stream.
bool is_wanted(const std::uint8_t* p, std::uint32_t available, const StreamInfo& info, const FrameWanted& wanted,
               FrameHeader* header) {
    return read_frame_header(p, available, info, header) && header_fits_stream(*header, info) &&
           header->block_size <= wanted.most_samples && header->first_sample >= wanted.min_first_sample &&
           header->first_sample <= wanted.max_first_sample;
}

// The bytes a scan holds, which begin at offset base, of a source that ends
// at end.
struct HeldBytes {
    const std::uint8_t* bytes;
    std::uint32_t held;
    std::uint64_t base;
    std::uint64_t end;
};

// A candidate frame's bytes: from the scan's where it holds them, else from
// the last read of the source (which is put back), else read anew, a
// window's worth, so that the bytes at a sized frame's end and its
// follower's take one read.
class CandidateBytes final : public FrameBytes {
public:
    // Bytes the scan does not hold are read only when may_read.
    CandidateBytes(ByteSource& source, const HeldBytes& scan, std::uint64_t frame, bool may_read)
        : source_(source), scan_(scan), frame_(frame), may_read_(may_read) {}

    Read read(std::uint64_t offset, std::uint32_t least, const std::uint8_t** bytes, std::uint32_t* held) override {
        const std::uint64_t at = frame_ + offset;
        if (serve(scan_.bytes, scan_.base, scan_.held, at, least, bytes, held) ||
            serve(window_, window_at_, window_held_, at, least, bytes, held)) {
            return Read::kHeld;
        }
        if (!may_read_) {
            return Read::kNotLooked;
        }
        window_at_ = at;
        window_held_ = 0;
        if (!read_at(source_, at, window_, sizeof window_, &window_held_)) {
            return Read::kHostFailure;
        }
        *bytes = window_;
        *held = window_held_;
        return Read::kHeld;
    }

private:
    // Serves the bytes from at on out of count held from base on, when at
    // least least of them are there or they run to the source's end.
    bool serve(const std::uint8_t* from, std::uint64_t base, std::uint32_t count, std::uint64_t at,
               std::uint32_t least, const std::uint8_t** bytes, std::uint32_t* held) const {
        const std::uint64_t end = base + count;
        if (count == 0 || at < base || at > end || (end - at < least && end != scan_.end)) {
            return false;
        }
        *bytes = from + (at - base);
        *held = static_cast<std::uint32_t>(end - at);
        return true;
    }

    ByteSource& source_;
    const HeldBytes& scan_;
    std::uint64_t frame_;
    bool may_read_;
    // Enough for the padding, the CRC-16 and a following header (19 bytes),
    // and for most subframes' headers up to their residual method.
    std::uint8_t window_[64];
    std::uint64_t window_at_ = 0;
    std::uint32_t window_held_ = 0;
};

// Whether the body of the frame whose header stands at offset may hold
// (format/frame_body.h), and, when the format fixes its length, something
// that may follow a frame stands at its end, into *may; false when a host
// call fails. Only where a follower is asked (after damage, where forged
// headers may stand) are bytes the scan does not hold read for it; elsewhere
// libFLAC's decode judges the rest.
bool body_may_hold(ByteSource& source, const HeldBytes& scan, std::uint64_t offset, const FrameHeader& header,
                   const StreamInfo& info, const FrameWanted& wanted, bool* may) {
    const bool follower = wanted.follower.needed_at(offset);
    CandidateBytes bytes(source, scan, offset, follower);
    FrameBody body;
    if (!check_frame_body(header, bytes, &body)) {
        return false;
    }
    *may = body.kind != FrameBody::Kind::kImpossible;
    if (body.kind != FrameBody::Kind::kSized || !follower) {
        return true;
    }
    const std::uint8_t* after = nullptr;
    std::uint32_t held = 0;
    if (bytes.read(body.frame_bytes, kMaxFrameHeaderBytes, &after, &held) == FrameBytes::Read::kHostFailure) {
        return false;
    }
    const std::uint64_t end_offset = offset + body.frame_bytes;
    FrameHeader scratch;
    *may = end_offset >= scan.end || ends_frame_bytes(after, held, info, &scratch, scan.end - end_offset);
    return true;
}

// One pass over the held bytes: the sync codes that begin before tried, in
// order. kFound with *found at the first header wanted, kUntil at an offset
// from wanted.until on, else kReadOn.
Scan scan(ByteSource& source, const HeldBytes& held, std::uint32_t tried, const StreamInfo& info,
          const FrameWanted& wanted, FrameCandidate* found) {
    const std::uint8_t* bytes = held.bytes;
    for (std::uint32_t p = 0; p < tried; ++p) {
        const void* sync = std::memchr(bytes + p, 0xFF, tried - p);
        if (sync == nullptr) {
            break;
        }
        p = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(sync) - bytes);
        if (held.base + p >= wanted.until) {
            return Scan::kUntil;
        }
        FrameHeader header;
        if (p + 1 >= held.held || !is_frame_sync(bytes + p) || !is_wanted(bytes + p, held.held - p, info, wanted, &header)) {
            continue;
        }
        bool may = false;
        if (!body_may_hold(source, held, held.base + p, header, info, wanted, &may)) {
            return Scan::kHostFailure;
        }
        if (may) {
            found->offset = held.base + p;
            found->header = header;
            return Scan::kFound;
        }
    }
    return Scan::kReadOn;
}

}  // namespace

FrameSearch find_next_frame(ByteSource& source, const StreamInfo& info, const FrameWanted& wanted,
                            std::uint64_t from, FrameCandidate* found) {
    const std::int32_t length = source.size();
    if (length < 0) {
        return FrameSearch::kHostFailure;
    }
    const std::uint64_t end = static_cast<std::uint64_t>(length);
    if (from >= end || from >= wanted.until) {
        return FrameSearch::kNotFound;
    }
    if (source.seek(static_cast<std::int32_t>(from), 0) == -1) {
        return FrameSearch::kHostFailure;
    }
    std::uint8_t bytes[kScanBytes + kMaxFrameHeaderBytes];
    std::uint64_t base = from;  // the offset of bytes[0]
    std::uint32_t held = 0;
    for (;;) {
        const std::uint64_t left = end - (base + held);
        const std::uint32_t room = static_cast<std::uint32_t>(sizeof bytes) - held;
        const std::uint32_t want = left < room ? static_cast<std::uint32_t>(left) : room;
        // Never 0: a pass that reaches the end is the last.
        if (!read_fully(source, bytes + held, static_cast<std::int32_t>(want))) {
            return FrameSearch::kHostFailure;
        }
        held += want;
        if (wanted.marker_first && base == from && held >= 4 && std::memcmp(bytes, "fLaC", 4) == 0) {
            return FrameSearch::kStreamMarker;
        }
        const bool at_end = base + held == end;
        // Every offset that has a whole header's worth after it, and at the
        // end every offset left.
        const std::uint32_t tried = at_end ? held : held - kMaxFrameHeaderBytes;
        switch (scan(source, HeldBytes{bytes, held, base, end}, tried, info, wanted, found)) {
            case Scan::kFound:
                return FrameSearch::kFound;
            case Scan::kHostFailure:
                return FrameSearch::kHostFailure;
            case Scan::kUntil:
                return FrameSearch::kNotFound;
            case Scan::kReadOn:
                break;
        }
        if (at_end || base + tried >= wanted.until) {
            return FrameSearch::kNotFound;
        }
        std::memmove(bytes, bytes + tried, held - tried);
        base += tried;
        held -= tried;
    }
}

namespace {

// Whether the header of the frame after the one found, numbering the sample
// after its last, stands within the longest frame's bytes (or it is the last
// frame of the stated total), into *follows.
FrameSearch frame_after(ByteSource& source, const StreamInfo& info, const FrameWanted& probe,
                        const FrameCandidate& found, std::uint64_t total, bool* follows) {
    const std::uint64_t next = found.header.first_sample + found.header.block_size;
    *follows = total != 0 && next >= total;
    if (*follows) {
        return FrameSearch::kFound;
    }
    FrameWanted after = probe;
    after.min_first_sample = next;
    after.max_first_sample = next;
    after.follower = FollowerRule{};  // its header alone confirms
    after.until = found.offset + longest_frame_bytes(info, info.largest_block) + 1;
    FrameCandidate follower;
    const FrameSearch search = find_next_frame(source, info, after, found.offset + 1, &follower);
    *follows = search == FrameSearch::kFound;
    return search == FrameSearch::kHostFailure ? search : FrameSearch::kFound;
}

// Whether a landing is confirmed by the frame after it, into *confirmed.
// Copies of one header standing in damage confirm none: the headers after
// the landing, up to high, are tried in turn (a few), and the first
// confirmed is the landing; with none, *past is where the next would be
// looked for. Each try reads at most the longest frame.
FrameSearch confirm_landing(ByteSource& source, const StreamInfo& info, const FrameWanted& probe,
                            std::uint64_t high, std::uint64_t target, std::uint64_t total, FrameCandidate* at,
                            bool* confirmed, std::uint64_t* past) {
    constexpr int kMostTried = 4;
    FrameWanted wanted = probe;
    wanted.until = high;
    wanted.max_first_sample = target;
    FrameCandidate tried = *at;
    *confirmed = false;
    for (int k = 0; k < kMostTried; ++k) {
        *past = tried.offset + 1;
        if (frame_after(source, info, probe, tried, total, confirmed) == FrameSearch::kHostFailure) {
            return FrameSearch::kHostFailure;
        }
        if (*confirmed) {
            *at = tried;
            return FrameSearch::kFound;
        }
        wanted.min_first_sample = tried.header.first_sample;
        const FrameSearch next = find_next_frame(source, info, wanted, tried.offset + 1, &tried);
        if (next == FrameSearch::kHostFailure) {
            return next;
        }
        if (next != FrameSearch::kFound) {
            *past = high;
            break;
        }
    }
    return FrameSearch::kFound;
}

// Where the next probe of find_frame_before looks: a guess from the samples
// and bytes on either side every other step, a frame early, so that the
// next header is most likely the target frame's; else halving, so that the
// gap shrinks by half at least every two steps.
std::uint64_t probe_offset(const StreamInfo& info, const FrameCandidate& at, std::uint64_t high,
                           std::uint64_t high_sample, std::uint64_t target, int step) {
    const std::uint64_t gap = high - at.offset;
    if (step % 2 != 0 || high_sample <= target) {
        return at.offset + gap / 2;
    }
    const std::uint64_t guess =
        at.offset + scaled(gap, target - at.header.first_sample, high_sample - at.header.first_sample);
    const std::uint64_t frame = scaled(gap, info.largest_block, high_sample - at.header.first_sample);
    return guess > at.offset + frame ? guess - frame : at.offset + 1;
}

}  // namespace

namespace {

// The search of find_frame_before: a bisection between the frame it stands
// on (at) and high, by probes.
class LandingSearch {
public:
    LandingSearch(ByteSource& source, const StreamInfo& info, const FrameCandidate& known, std::uint64_t target,
                  std::uint64_t total, FrameCandidate* at)
        : source_(source),
          info_(info),
          known_(known),
          target_(target),
          total_(total),
          longest_(longest_frame_bytes(info, info.largest_block)),
          high_sample_(total),
          at_(*at) {}

    FrameSearch run(std::uint32_t most_samples, std::uint64_t high) {
        wanted_.most_samples = most_samples;
        wanted_.follower.after_damage = true;  // a probe may land anywhere
        if (total_ != 0) {
            wanted_.max_first_sample = total_ - 1;
        }
        high_ = high;
        for (int step = 0;; ++step) {
            const std::uint64_t gap = high_ > at_.offset ? high_ - at_.offset : 0;
            Turn turn = Turn::kOn;
            if (gap <= longest_ || target_ < at_.header.first_sample + at_.header.block_size) {
                turn = land();  // decoding from at reaches the target within a frame or two
            } else if (empty_from_ != 0 && high_ <= empty_to_) {
                // Nothing at or before the target above the damage: decoding
                // from at moves through it once.
                high_ = empty_from_;
                empty_from_ = 0;
            } else {
                turn = probe(step);
            }
            if (turn != Turn::kOn) {
                return turn == Turn::kLanded ? FrameSearch::kFound : FrameSearch::kHostFailure;
            }
        }
    }

private:
    enum class Turn : std::uint8_t { kOn, kLanded, kHostFailure };

    // A landing other than the known frame is confirmed; one that is not
    // (headers no frame follows: damage) moves the probes above it, a few
    // times at most, after which decoding from it verifies it.
    Turn land() {
        constexpr int kMostUnconfirmed = 12;
        if (at_.offset == known_.offset) {
            return Turn::kLanded;
        }
        bool confirmed = false;
        std::uint64_t past = 0;
        if (confirm_landing(source_, info_, wanted_, high_, target_, total_, &at_, &confirmed, &past) ==
            FrameSearch::kHostFailure) {
            return Turn::kHostFailure;
        }
        if (confirmed || ++unconfirmed_ == kMostUnconfirmed) {
            return Turn::kLanded;
        }
        empty_from_ = empty_from_ != 0 ? empty_from_ : at_.offset;
        empty_to_ = past;
        at_ = known_;
        return Turn::kOn;
    }

    Turn probe(int step) {
        std::uint64_t middle = probe_offset(info_, at_, high_, high_sample_, target_, step);
        if (empty_from_ != 0) {
            // Above the damage, halving what lies between it and high; the
            // last probe looks right where the damage ends.
            middle = high_ - empty_to_ <= 2 * longest_ ? empty_to_ : empty_to_ + (high_ - empty_to_) / 2;
        }
        wanted_.min_first_sample = at_.header.first_sample;
        // A probe looks at most two of the longest frames far: a clean
        // stream has a header within one, and a probe into damage must not
        // read on to its end.
        wanted_.until = middle + 2 * longest_ < high_ ? middle + 2 * longest_ : high_;
        FrameCandidate found;
        switch (find_next_frame(source_, info_, wanted_, middle, &found)) {
            case FrameSearch::kHostFailure:
                return Turn::kHostFailure;
            case FrameSearch::kNotFound:
            case FrameSearch::kStreamMarker:  // not asked for
                met_nothing(middle);
                break;
            case FrameSearch::kFound:
                // No header begins in [middle, found.offset).
                if (found.header.first_sample <= target_) {
                    at_ = found;
                    empty_from_ = 0;
                } else {
                    high_ = middle;
                    high_sample_ = found.header.first_sample;
                }
                break;
        }
        return Turn::kOn;
    }

    void met_nothing(std::uint64_t middle) {
        if (wanted_.until == high_) {
            // No header between the probe and high, nor above the damage
            // the run of probes met.
            high_ = empty_from_ != 0 ? empty_from_ : middle;
            empty_from_ = 0;
            return;
        }
        // Two of the longest frames without a header: damage.
        empty_from_ = empty_from_ != 0 ? empty_from_ : middle;
        empty_to_ = wanted_.until;
    }

    ByteSource& source_;
    const StreamInfo& info_;
    const FrameCandidate known_;
    const std::uint64_t target_;
    const std::uint64_t total_;
    const std::uint64_t longest_;
    FrameWanted wanted_;
    // Bytes from high on hold no header at or before target; high_sample is
    // no later than the first sample of the first frame there.
    std::uint64_t high_ = 0;
    std::uint64_t high_sample_;
    // A run of probes that found nothing (damage): where it began, and where
    // its next probe looks on from, so that a target past the damage is
    // found without reading through it.
    std::uint64_t empty_from_ = 0;
    std::uint64_t empty_to_ = 0;
    int unconfirmed_ = 0;
    FrameCandidate& at_;  // the caller's
};

}  // namespace

FrameSearch find_frame_before(ByteSource& source, const StreamInfo& info, std::uint32_t most_samples,
                              const FrameCandidate& known, std::uint64_t target, std::uint64_t total,
                              std::uint64_t end_offset, FrameCandidate* at) {
    *at = known;
    const std::int32_t length = source.size();
    if (length < 0) {
        return FrameSearch::kHostFailure;
    }
    std::uint64_t high = static_cast<std::uint64_t>(length);
    if (end_offset != 0 && end_offset < high) {
        high = end_offset;
    }
    return LandingSearch(source, info, known, target, total, at).run(most_samples, high);
}

bool frame_follows(ByteSource& source, const StreamInfo& info, std::uint64_t offset, bool* follows) {
    std::uint8_t bytes[kMaxFrameHeaderBytes];
    std::uint32_t held = 0;
    std::uint64_t left = 0;
    if (!read_at(source, offset, bytes, sizeof bytes, &held, &left)) {
        return false;
    }
    FrameHeader header;
    // Nothing held: the source ends there.
    *follows = held == 0 || ends_frame_bytes(bytes, held, info, &header, left);
    return true;
}
