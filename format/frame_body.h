// What a frame's subframes show before any of its audio is decoded: the
// checks libFLAC makes as it reads them, as far as the format fixes where
// each subframe begins. A search for the next frame makes them before it has
// libFLAC decode a candidate, so that a header standing in garbage costs a
// few bytes, not the longest frame its block allows.
#ifndef FLACDEC_FORMAT_FRAME_BODY_H
#define FLACDEC_FORMAT_FRAME_BODY_H

#include <cstdint>

#include "format/frame_header.h"

// The bytes of a frame, counted from its first byte (its sync code).
class FrameBytes {
public:
    enum class Read : std::uint8_t { kHeld, kNotLooked, kHostFailure };
    // The bytes from offset on into *bytes, *held of them: at least least,
    // fewer only where the source ends. kNotLooked when the caller does not
    // look there: what stands there is then taken as possible.
    virtual Read read(std::uint64_t offset, std::uint32_t least, const std::uint8_t** bytes, std::uint32_t* held) = 0;

protected:
    ~FrameBytes() = default;
};

struct FrameBody {
    // kImpossible: libFLAC would refuse the frame, or it runs past the
    // source's end. kSized: every subframe is CONSTANT or VERBATIM, so the
    // format fixes the frame's length (frame_bytes, its CRC-16 included) and
    // the padding before the CRC-16 is zero. kPossible: the subframes read
    // hold, up to the first whose length depends on its coded residual
    // (FIXED or LPC), whose header, warm-up, coefficients and residual
    // method are checked too, or up to bytes not looked at.
    enum class Kind : std::uint8_t { kImpossible, kPossible, kSized };
    Kind kind = Kind::kImpossible;
    std::uint64_t frame_bytes = 0;
};

// The body of the frame whose header (read_frame_header) is header; false
// when a host call fails.
bool check_frame_body(const FrameHeader& header, FrameBytes& bytes, FrameBody* body);

#endif
