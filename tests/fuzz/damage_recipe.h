// A recipe of the damage fuzzer: which valid stream, the damage done to it
// in order, and the seeks of the play. The fuzzer mutates its bytes; every
// byte string is a recipe (fields are taken modulo their range, short or
// trailing bytes are left out), so no input is wasted on a parse error.
//
// Layout: the stream's index, the packets read after the open, then records
// of 8 bytes. A record's first byte chooses its kind: a damage operation, or
// a seek by a share of the duration or to a sample.
//   damage: kind, frame, offset (int16 LE), length (uint16 LE), value, extra
//   seek:   kind, -, value (uint32 LE), -, packets
// A first byte from kOggMark to kOggMark + 31 makes the recipe one of an
// Ogg stream (ogg_damage.h): that byte less kOggMark is the index into
// ogg_streams(), and the damage records are of pages (OggDamage), their
// kinds counted apart from those of native FLAC. No recipe the fuzzer kept
// begins so, and every other first byte reads as it always has.
#ifndef FLACDEC_TESTS_FUZZ_DAMAGE_RECIPE_H
#define FLACDEC_TESTS_FUZZ_DAMAGE_RECIPE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace damage {

// One damage operation, its fields as the recipe holds them. A position is
// anchored to a reference frame's present place in the file being damaged,
// so that it keeps its meaning after earlier insertions and deletions:
// the first byte still standing of frame `frame` or a later one (`frame`
// modulo the frame count plus one, the count itself meaning the end of the
// file), moved by `offset` and kept within the audio. What `length`,
// `value` and `extra` count depends on the kind (damaged_file.h).
struct Damage {
    enum Kind : std::uint8_t {
        kFlip,            // the bits of value inverted in one byte
        kBurst,           // random bytes written over
        kZero,            // bytes zeroed
        kInsertRandom,    // random bytes inserted
        kInsertSyncRich,  // bytes inserted that are thick with 0xFF 0xF8/0xF9 and copies of real frame headers
        kDelete,          // bytes deleted
        kDeleteFrames,    // whole frames deleted
        kDuplicateFrame,  // a copy of a whole frame inserted at a later frame's place
        kCut,             // the file ends at the position
        kMetadata,        // a field of the VORBIS_COMMENT or SEEKTABLE block changed
        kForeignFrames,   // intact frames of the stream in another format, in place of frames or before one
        kRetypedBlock,    // a metadata block after STREAMINFO given STREAMINFO's type
        kLengthenedBlock, // the length of a metadata block after STREAMINFO made larger, into the audio
        kJoinedStream,    // a whole FLAC file appended: the stream's own, or one of another format
        kKinds
    };
    Kind kind = kFlip;
    std::uint8_t frame = 0;
    std::int16_t offset = 0;
    std::uint16_t length = 0;
    std::uint8_t value = 0;
    std::uint8_t extra = 0;
};

struct SeekStep {
    enum Mode : std::uint8_t {
        kShare,   // value's low 16 bits: that many 65,536ths of the undamaged stream's length
        kSample,  // value modulo the length plus one block: past the end too
    };
    Mode mode = kShare;
    std::uint32_t value = 0;
    std::uint8_t packets = 0;  // read after the seek, modulo 8; 0: to the end
};

// One damage operation on the pages of an Ogg stream. A position is anchored
// to a page of audio as it now stands in the file (`page` modulo the pages
// of audio standing, plus one: that count meaning the end of the file).
struct OggDamage {
    enum Kind : std::uint8_t {
        kFlip,        // the bits of value inverted in a byte of the page, offset modulo its length: its CRC fails
        kLosePages,   // the page and the pages after it, 1 + length modulo kLostPages in all, taken out
        kCut,         // the file ends in the page, offset modulo its length bytes into it
        kGarbage,     // 1 + length modulo kInsertBytes random bytes before the page, seeded by value;
                      // extra's bit 0: every 256 bytes a copy of a page header of the stream, its CRC failing
        kDuplicate,   // a copy of the page as it stands put 1 + length modulo kDuplicateReach pages after it
        kKinds
    };
    Kind kind = kFlip;
    std::uint8_t page = 0;
    std::int16_t offset = 0;
    std::uint16_t length = 0;
    std::uint8_t value = 0;
    std::uint8_t extra = 0;
};
constexpr unsigned kLostPages = 8;
constexpr unsigned kDuplicateReach = 4;
constexpr std::uint8_t kOggMark = 0xC0;
constexpr std::uint8_t kOggStreamMarks = 32;

struct Recipe {
    std::uint8_t stream = 0;         // index into streams() (ogg_streams()), modulo their count
    std::uint8_t first_packets = 0;  // read after the open, modulo 16; 0: to the end
    std::vector<Damage> damage;      // applied in order
    std::vector<SeekStep> seeks;     // in order
    bool ogg = false;                // the stream is an Ogg one, damaged by ogg_damage
    std::vector<OggDamage> ogg_damage;
};

// Operations and seeks past these are left out.
constexpr std::size_t kMaxDamage = 8;
constexpr std::size_t kMaxSeeks = 4;

// What length counts, by kind: 1 + length modulo these. Bursts stay short,
// as a scratch or a bad sector's worth; a run of deleted frames reaches
// past 5 s of 16,384-sample frames.
constexpr unsigned kBurstBytes = 256;
constexpr unsigned kZeroBytes = 4096;
constexpr unsigned kInsertBytes = 1024;
constexpr unsigned kDeleteBytes = 1024;
constexpr unsigned kDeleteFrames = 16;
// Foreign frames in a row: enough to replace every frame of any stream.
constexpr unsigned kForeignFrameRun = 64;

// The bytes a burst, a zeroed run, an insertion or a deletion counts; 0 for
// the other kinds. Both the damage's application and its description read
// it here.
std::size_t byte_count(const Damage& d);

// The metadata fields, value modulo kMetadataFields, and how the new value
// is made, extra modulo 3: the old one moved by offset, length itself, or
// all ones less length. A seek point is frame modulo the points.
enum MetadataField : std::uint8_t {
    kVendorLength,
    kCommentCount,
    kFirstCommentLength,
    kSeekPointSample,
    kSeekPointOffset,
    kPayloadByte,  // one byte of either block's payload (extra's bit 0), length modulo its size, inverted
    kMetadataFields
};
enum MetadataChange : std::uint8_t { kNudged, kSmall, kHuge };

// The formats of foreign frames, value modulo kForeignFormats: each differs
// from the stream's in one field of the frame header.
enum ForeignFormat : std::uint8_t {
    kOtherRate,      // 48 kHz, a rate the header codes by itself
    kRateInHertz,    // 44,101 Hz, which the header states in 16 bits of its own
    kOtherChannels,  // one channel fewer (two for a mono stream)
    kOtherDepth,     // 24 bits for a 16-bit stream, 16 for the others
    kForeignFormats
};

// How a lengthened block's new length is chosen, extra modulo
// kLengthenings: larger by 1 + length modulo four of the stream's longest
// frames (so that it reaches a few frames into the audio; 65,536 bytes at
// most, all length can count), or so that the block ends where frame
// `length` modulo the frames ends, or in its middle.
enum Lengthening : std::uint8_t { kByBytes, kToFrameEnd, kIntoFrame, kLengthenings };
constexpr unsigned kLengthenedFrames = 4;

// What a join appends, value modulo 2: the stream's undamaged file again, or
// its file in the foreign format extra modulo kForeignFormats.
enum JoinedFile : std::uint8_t { kSameFile, kForeignFile, kJoinedFiles };

Recipe parse_recipe(const std::uint8_t* data, std::size_t size);
std::vector<std::uint8_t> recipe_bytes(const Recipe& recipe);

// Operations as the tests write them, with their counts as counted: bytes,
// frames. The frame is the one whose present place anchors the position.
Damage flip(unsigned frame, int offset, std::uint8_t mask);
Damage burst(unsigned frame, int offset, unsigned bytes, std::uint8_t seed);
Damage zeroed(unsigned frame, int offset, unsigned bytes);
Damage inserted_random(unsigned frame, int offset, unsigned bytes, std::uint8_t seed);
Damage inserted_sync_rich(unsigned frame, int offset, unsigned bytes, std::uint8_t seed);
Damage deleted(unsigned frame, int offset, unsigned bytes);
Damage deleted_frames(unsigned first, unsigned count);
// A copy of frame inserted where frame + later stands.
Damage duplicated_frame(unsigned frame, unsigned later);
Damage cut_at(unsigned frame, int offset);
Damage metadata(MetadataField field, MetadataChange change, std::uint16_t amount, int nudge = 0,
                unsigned seek_point = 0);
// count frames of another format, numbered as frames frame .. frame + count - 1,
// in place of those frames or, inserted, before frame `frame`.
Damage foreign_frames(unsigned frame, unsigned count, ForeignFormat format, bool inserted = false);
// The block-th metadata block after STREAMINFO (0: the one right after it).
Damage retyped_block(unsigned block);
// The block-th metadata block after STREAMINFO lengthened: by bytes, or to
// the end or the middle of frame `amount`.
Damage lengthened_block(unsigned block, Lengthening how, unsigned amount);
// The stream's own file appended, or its file in a foreign format.
Damage joined_stream();
Damage joined_stream(ForeignFormat format);
SeekStep seek_to_sample(std::uint32_t sample, unsigned packets = 0);
// Ogg operations, their counts as counted: bytes, pages.
OggDamage ogg_flip(unsigned page, unsigned offset, std::uint8_t mask);
OggDamage ogg_lost_pages(unsigned page, unsigned count);
OggDamage ogg_cut(unsigned page, unsigned offset);
OggDamage ogg_garbage(unsigned page, unsigned bytes, std::uint8_t seed, bool with_headers = false);
OggDamage ogg_duplicate(unsigned page, unsigned later);
Recipe ogg_recipe(std::uint8_t stream, std::vector<OggDamage> damage, std::vector<SeekStep> seeks = {});
SeekStep seek_to_share(double share, unsigned packets = 0);

}  // namespace damage

#endif
