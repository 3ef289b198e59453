#include "format/frame_body.h"

namespace {

// Bits of the frame, counted from its first bit, read through a window of
// its bytes that moves to where the bits asked for are.
class BitWindow {
public:
    explicit BitWindow(FrameBytes& bytes) : bytes_(bytes) {}

    // The n (at most 32) bits at bit pos; false when the source ends first,
    // or they are not looked at or a host call fails (stop()).
    bool bits(std::uint64_t pos, std::uint32_t n, std::uint32_t* value) {
        if (pos < base_ * 8 || pos + n > (base_ + held_) * 8) {
            base_ = pos / 8;
            held_ = 0;
            const std::uint32_t least = static_cast<std::uint32_t>((pos % 8 + n + 7) / 8);
            stop_ = bytes_.read(base_, least, &p_, &held_);
            if (stop_ != FrameBytes::Read::kHeld || pos + n > (base_ + held_) * 8) {
                return false;
            }
        }
        const std::uint64_t at = pos - base_ * 8;
        std::uint32_t v = 0;
        for (std::uint64_t i = at; i < at + n; ++i) {
            v = (v << 1) | ((p_[i / 8] >> (7 - i % 8)) & 1u);
        }
        *value = v;
        return true;
    }

    // kHeld unless the last bits asked for were not looked at or a host
    // call failed.
    FrameBytes::Read stop() const { return stop_; }

private:
    FrameBytes& bytes_;
    std::uint64_t base_ = 0;
    const std::uint8_t* p_ = nullptr;
    std::uint32_t held_ = 0;
    FrameBytes::Read stop_ = FrameBytes::Read::kHeld;
};

// What a check that met kImpossible makes of the frame: impossible only
// when the bytes were read; false when a host call failed.
bool stopped(const BitWindow& w, FrameBody* body) {
    if (w.stop() == FrameBytes::Read::kNotLooked) {
        body->kind = FrameBody::Kind::kPossible;
    }
    return w.stop() != FrameBytes::Read::kHostFailure;
}

enum class Subframe : std::uint8_t { kImpossible, kSized, kOpen };

// The residual method and partition order of a FIXED or LPC subframe of the
// given order, at *pos.
Subframe check_residual_method(BitWindow& w, std::uint32_t block, std::uint32_t order, std::uint64_t pos) {
    std::uint32_t method = 0;
    std::uint32_t partition_order = 0;
    if (!w.bits(pos, 2, &method) || method > 1 || !w.bits(pos + 2, 4, &partition_order)) {
        return Subframe::kImpossible;
    }
    if ((block >> partition_order) < order || block % (1u << partition_order) != 0) {
        return Subframe::kImpossible;
    }
    return Subframe::kOpen;
}

// The LPC subframe's coefficient header and coefficients, after its
// warm-up at pos.
Subframe check_lpc(BitWindow& w, std::uint32_t block, std::uint32_t order, std::uint64_t pos) {
    std::uint32_t precision = 0;
    std::uint32_t shift = 0;
    if (!w.bits(pos, 4, &precision) || precision == 15 || !w.bits(pos + 4, 5, &shift) || (shift & 0x10) != 0) {
        return Subframe::kImpossible;  // a precision code libFLAC refuses, or a negative shift
    }
    return check_residual_method(w, block, order, pos + 9 + std::uint64_t{order} * (precision + 1));
}

// The subframe at *pos, of bps bits a sample; a sized one moves *pos past
// it.
Subframe check_subframe(BitWindow& w, std::uint32_t block, std::uint32_t bps, std::uint64_t* pos) {
    std::uint64_t p = *pos;
    std::uint32_t x = 0;
    if (!w.bits(p, 8, &x) || (x & 0x80) != 0) {
        return Subframe::kImpossible;
    }
    p += 8;
    if ((x & 1) != 0) {
        // Wasted bits: a unary count, fewer than the depth.
        std::uint32_t wasted = 1;
        for (std::uint32_t bit = 0; bit == 0; ++p) {
            if (wasted >= bps || !w.bits(p, 1, &bit)) {
                return Subframe::kImpossible;
            }
            wasted += bit == 0 ? 1 : 0;
        }
        bps -= wasted;
    }
    const std::uint32_t type = x & 0x7E;
    if (type == 0 || type == 2) {
        *pos = p + (type == 0 ? bps : std::uint64_t{bps} * block);  // CONSTANT, VERBATIM
        return Subframe::kSized;
    }
    if (type >= 16 && type <= 24) {
        const std::uint32_t order = (type >> 1) & 7;
        if (block <= order) {
            return Subframe::kImpossible;
        }
        return check_residual_method(w, block, order, p + std::uint64_t{order} * bps);
    }
    if (type >= 64) {
        const std::uint32_t order = ((type >> 1) & 31) + 1;
        if (block <= order) {
            return Subframe::kImpossible;
        }
        return check_lpc(w, block, order, p + std::uint64_t{order} * bps);
    }
    return Subframe::kImpossible;  // a reserved type
}

// A side channel carries one bit more than the frame's depth.
std::uint32_t channel_depth(const FrameHeader& header, std::uint32_t channel) {
    const bool side = (header.channel_assignment == FLAC__CHANNEL_ASSIGNMENT_LEFT_SIDE && channel == 1) ||
                      (header.channel_assignment == FLAC__CHANNEL_ASSIGNMENT_RIGHT_SIDE && channel == 0) ||
                      (header.channel_assignment == FLAC__CHANNEL_ASSIGNMENT_MID_SIDE && channel == 1);
    return header.bits_per_sample + (side ? 1 : 0);
}

}  // namespace

bool check_frame_body(const FrameHeader& header, FrameBytes& bytes, FrameBody* body) {
    body->kind = FrameBody::Kind::kImpossible;
    BitWindow w(bytes);
    std::uint64_t pos = std::uint64_t{header.header_bytes} * 8;
    for (std::uint32_t channel = 0; channel < header.channels; ++channel) {
        switch (check_subframe(w, header.block_size, channel_depth(header, channel), &pos)) {
            case Subframe::kImpossible:
                return stopped(w, body);
            case Subframe::kOpen:
                body->kind = FrameBody::Kind::kPossible;
                return true;
            case Subframe::kSized:
                break;
        }
    }
    // Zero padding to the byte, then the CRC-16.
    const std::uint32_t padding = static_cast<std::uint32_t>((8 - pos % 8) % 8);
    std::uint32_t zero = 0;
    std::uint32_t crc = 0;
    if (!w.bits(pos, padding, &zero) || zero != 0 || !w.bits(pos + padding, 16, &crc)) {
        return stopped(w, body);
    }
    body->kind = FrameBody::Kind::kSized;
    body->frame_bytes = (pos + padding) / 8 + 2;
    return true;
}
