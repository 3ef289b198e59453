// A recipe's damage done to a copy of its stream, and which of the stream's
// frames still stand in the result.
//
// What each operation does with its fields (damage_recipe.h for the counts):
//   flip             inverts the bits of value (0 reads 1) in the byte at the position
//   burst, zero      overwrite 1 + length % cap bytes from the position, up to the end
//                    (a burst's random bytes seeded as an insertion's)
//   insert random,   insert 1 + length % cap bytes before the position (the end of the
//   insert sync-rich file too); random, seeded by value, extra and the position, or, sync-rich,
//                    with one in eight of them a 0xFF 0xF8/0xF9 pair and one in eight a
//                    copy of a real frame's header (its CRC-8 holds: libFLAC takes it for
//                    a frame and reads what follows as its subframes)
//   delete           removes 1 + length % cap bytes from the position
//   delete frames    removes frames frame .. frame + (length % 16): from the first's place
//                    to the place of the frame after the last
//   duplicate frame  inserts a copy of the undamaged frame `frame` at the place of frame
//                    frame + 1 + length % (frames - frame), always after the original
//   cut              ends the file at the position
//   metadata         changes a field of the VORBIS_COMMENT or SEEKTABLE block
//                    (MetadataField, MetadataChange); nothing when the stream has no such block
//   foreign frames   puts 1 + length % 64 frames of the stream's counterpart in a foreign
//                    format (ForeignFormat, value), its frames frame .. on (up to the last),
//                    in place of the same frames here (from the first's place to the
//                    place of the frame after the last), or before frame `frame` when
//                    extra's bit 0 is set
//   retyped block    sets the type of metadata block 1 + value % (blocks after
//                    STREAMINFO) to STREAMINFO's, its last-block flag kept; nothing when
//                    STREAMINFO is the only block
//   lengthened block makes the 24-bit length of metadata block 1 + value % (blocks after
//                    STREAMINFO) larger (Lengthening, extra): by 1 + length % (4 of the
//                    stream's longest frames) bytes, or so that the block ends where frame
//                    length % frames ends, or halfway into it, where it now stands; so a
//                    reader following the lengths skips frames as metadata, or reads a
//                    block header out of the audio; nothing when STREAMINFO is the only
//                    block or the block reaches that far already
//   joined stream    appends a whole file at the end of the file as it stands: the
//                    stream's undamaged file again (value even), or its file in the
//                    foreign format extra % kForeignFormats (value odd)
// Positions are kept within the audio, from the first frame's place on (the
// place the undamaged metadata ends, whatever a lengthened block claims):
// the metadata is damaged only in the fields above and a block's type and
// length, and STREAMINFO never, so the oracle knows the stream's parameters.
#ifndef FLACDEC_TESTS_FUZZ_DAMAGED_FILE_H
#define FLACDEC_TESTS_FUZZ_DAMAGED_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/damage_recipe.h"
#include "tests/fuzz/damage_streams.h"

namespace damage {

// A place where a reference frame's exact bytes stand, whole and in one
// piece. A frame may stand twice (a duplicate) or not at all.
struct Occurrence {
    std::size_t at = 0;  // byte offset in the damaged file
    std::size_t frame = 0;
};

struct DamagedFile {
    std::vector<std::uint8_t> bytes;
    // Every occurrence, in file order. A frame is intact exactly when it
    // has one: its bytes are found by content, so a change undone by a
    // later one (a zeroed run that was zero, an insertion deleted again)
    // leaves it intact, as it is.
    std::vector<Occurrence> occurrences;
    // Where each appended file begins, in file order, moved as later damage
    // moved the bytes before it (the start of a deletion that took its
    // first bytes); later damage may also have damaged it.
    std::vector<std::size_t> joins;
};

DamagedFile damaged(const Stream& stream, const std::vector<Damage>& damage);

// Where each metadata block's header begins, STREAMINFO's first: the same
// in the stream and in every damaged file, since damage never moves the
// metadata (a lengthened block changes where it ends, not where it begins).
std::vector<std::size_t> block_headers(const Stream& stream);

// The length of the frame header at p, its CRC-8 included.
std::size_t frame_header_length(const std::uint8_t* p);

// Where the stream's frames stand whole in these bytes, in file order.
std::vector<Occurrence> occurrences_in(const Stream& stream, const std::vector<std::uint8_t>& bytes);

// The operations as one line, with their counts as applied to this stream.
std::string describe(const Stream& stream, const Recipe& recipe);

}  // namespace damage

#endif
