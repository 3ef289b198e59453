// Streams whose frames carry no usable STREAMINFO before them: frames with
// no marker at all, as a capture or a pipe carries them, and streams whose
// STREAMINFO is missing or cannot be read. What such a stream is comes from
// its first verified frame: sync code, header CRC-8 and frame CRC-16
// holding, with the header of the next frame of the stream, or the
// source's end, where it ends.
#ifndef FLACDEC_FORMAT_BARE_FRAMES_H
#define FLACDEC_FORMAT_BARE_FRAMES_H

#include <FLAC/format.h>

#include <cstdint>

#include "format/frame_header.h"

class ByteSource;

// The frame CRC-16 (x^16 + x^15 + x^2 + 1, starting at 0) of the n bytes at
// p, continued from crc. A frame followed by its CRC gives 0.
std::uint32_t frame_crc16(const std::uint8_t* p, std::uint32_t n, std::uint32_t crc = 0);

// Whether the n bytes at p begin at a frame header (sync code, reserved
// bits and codes, CRC-8), and, when that frame ends within them (its CRC-16
// holding where a sync code follows) with room for a header after it, a
// header of the same rate, depth, channel count and numbering stands there.
bool starts_with_frames(const std::uint8_t* p, std::uint32_t n);

// The STREAMINFO a stream of frames like this one would state: the
// header's rate, channels and depth; fixed blocks of its size when it
// counts frames (65,536 stated as 0), else 16 to 65,535; no total, no frame
// sizes, no MD5. False when the header leaves its rate or depth to
// STREAMINFO, since then nothing can state them.
bool stream_info_from_frame(const FrameHeader& header, FLAC__StreamMetadata_StreamInfo* block);

// "fLaC" and a STREAMINFO block holding these fields, its header flagged
// last or not.
constexpr std::uint32_t kMarkerAndStreamInfoBytes = 4 + 4 + 34;
void write_marker_and_stream_info(const FLAC__StreamMetadata_StreamInfo& block, bool last,
                                  std::uint8_t (&out)[kMarkerAndStreamInfoBytes]);

// How far the first verified frame is looked for, and how many headers
// whose CRC-8 holds are tried: the work stays bounded whatever the bytes.
constexpr std::uint32_t kFirstFrameWindowBytes = 1u << 20;
constexpr std::uint32_t kFirstFrameTries = 16;

enum class FirstFrame { kFound, kNone, kHostFailure };

// The first verified frame at or after offset from, in one read of the
// window: *header as read without STREAMINFO (a rate or depth it leaves to
// STREAMINFO reads 0) and *offset where it stands. kNone when there is
// none, or no memory for the window. The source is put back where it
// stood; kHostFailure when a host call fails.
FirstFrame find_first_verified_frame(ByteSource& source, std::uint64_t from, FrameHeader* header,
                                     std::uint64_t* offset);

// Where the metadata after a "fLaC" marker at marker ends, by the block
// headers' lengths up to the one flagged last, or right after the marker
// when a frame's sync code stands there, into *end; the source is put back
// where it stood. False when a header or the blocks run past the
// source's end, or a host call fails.
bool metadata_end_after_marker(ByteSource& source, std::uint64_t marker, std::uint64_t* end);

#endif
