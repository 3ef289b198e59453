/*
 * Turns a list of damage operations into a damaged copy of a valid stream, and into a text that
 * tells what each operation did. An Editor holds the file's bytes beside their offsets in the
 * undamaged stream; operations run in order, and each finds its place in the file as the earlier
 * ones left it. Edits that move bytes work from the start of the audio on, so offsets into the
 * metadata stay good throughout. When the edits are done, the result is searched for frames that
 * still stand whole. The text comes from replaying the same edits, with each operation described
 * before it is applied.
 */
#include "tests/fuzz/damaged_file.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace damage {

namespace {

constexpr std::int64_t kNew = -1;  // the origin of a byte the damage put in
// The top bit of a metadata block header's first byte marks the last block; the seven bits below
// it are the block's type.
constexpr std::uint8_t kLastBlockFlag = 0x80;

// The file being damaged, each byte with its offset in the undamaged stream
// (kNew for inserted ones), so that a frame's present place can be found.
// Overwritten bytes keep their origin: they still stand at the frame's place.
class Editor {
public:
    explicit Editor(const Stream& s) : stream(s), bytes(s.fixture.bytes), origin(bytes.size()) {
        for (std::size_t i = 0; i < origin.size(); ++i) {
            origin[i] = static_cast<std::int64_t>(i);
        }
    }

    // The first byte still standing of frame f or a later one; the end of
    // the file past them.
    std::size_t place_of(std::size_t f) const {
        // A frame number at or past the count means the end of the file, so a caller may ask for
        // the frame after the last one.
        if (f >= stream.frames()) {
            return bytes.size();
        }
        const auto begin = static_cast<std::int64_t>(stream.frame_begin(f));
        // Origins left in the file stay in rising order, since edits only insert kNew bytes or
        // remove some, so the first match is the right one. With frame 3 deleted, place_of(3)
        // equals place_of(4). Inserted copies of a frame are passed over.
        for (std::size_t i = audio_start(); i < bytes.size(); ++i) {
            if (origin[i] != kNew && origin[i] >= begin) {
                return i;
            }
        }
        return bytes.size();
    }

    // Turns a damage's frame and offset into an index between the start of the audio and the end
    // of the file. The modulus is one more than the frame count, so that the end is an anchor too:
    // with 10 frames, frame 21 gives 21 % 11 = 10, the end, and an offset of -5 then means five
    // bytes before it. The clamp keeps these edits out of the metadata.
    std::size_t position(const Damage& d) const {
        const std::size_t anchor = place_of(d.frame % (stream.frames() + 1));
        const std::int64_t p = static_cast<std::int64_t>(anchor) + d.offset;
        return static_cast<std::size_t>(
            std::clamp<std::int64_t>(p, static_cast<std::int64_t>(audio_start()), static_cast<std::int64_t>(bytes.size())));
    }

    std::size_t audio_start() const { return stream.fixture.metadata_end; }

    // Bytes inserted where a join stands go before the appended file.
    void insert(std::size_t at, const std::vector<std::uint8_t>& what) {
        // The bytes and their origins must change together, at the same index and by the same
        // length, or place_of would look up the wrong bytes. The inserted vector must not be the
        // editor's own.
        bytes.insert(bytes.begin() + static_cast<long>(at), what.begin(), what.end());
        origin.insert(origin.begin() + static_cast<long>(at), what.size(), kNew);
        for (std::size_t& j : joins) {
            j += j >= at ? what.size() : 0;
        }
    }

    // Removes up to n bytes; a count that runs past the end stops there. The start must not lie
    // past the end, as the subtraction is unsigned.
    void erase(std::size_t at, std::size_t n) {
        n = std::min(n, bytes.size() - at);
        bytes.erase(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
        origin.erase(origin.begin() + static_cast<long>(at), origin.begin() + static_cast<long>(at + n));
        for (std::size_t& j : joins) {
            // A join behind the gap moves down, one inside it falls to its start, and one before
            // it stays. Erasing 10 bytes at 100 takes a join at 150 to 140 and one at 105 to 100,
            // and leaves one at 40.
            j = j >= at + n ? j - n : std::min(j, at);
        }
        // A join whose whole file went is none.
        joins.erase(std::remove(joins.begin(), joins.end(), bytes.size()), joins.end());
    }

    // The order of these members matters: the constructor sizes origin from bytes, so bytes must
    // be declared first. The stream is held by reference and must outlive the editor.
    const Stream& stream;
    std::vector<std::uint8_t> bytes;
    std::vector<std::int64_t> origin;
    std::vector<std::size_t> joins;
};

// xorshift32: the same bytes for the same seed on every run and machine.
class Random {
public:
    explicit Random(std::uint32_t seed) : x(seed * 2654435761u + 0x9E3779B9u) {
        // A state of zero would stay zero under shifts and XORs and yield nothing but zeros.
        if (x == 0) {
            x = 1;
        }
    }
    std::uint32_t next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }

private:
    std::uint32_t x;
};

std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed) {
    Random r(seed);
    std::vector<std::uint8_t> out(n);
    for (std::uint8_t& b : out) {
        b = static_cast<std::uint8_t>(r.next() >> 24);
    }
    return out;
}

// Makes noise that tempts a decoder to sync: about one draw in eight gives a bare sync code, one
// in eight a real frame header from the stream, and the rest single random bytes.
std::vector<std::uint8_t> sync_rich_bytes(const Stream& s, std::size_t n, std::uint32_t seed) {
    Random r(seed);
    std::vector<std::uint8_t> out;
    while (out.size() < n) {
        const std::uint32_t v = r.next();
        switch (v % 8) {
            case 0:
                out.push_back(0xFF);
                // The second byte is 0xF8 or 0xF9, the two that can follow 0xFF in a frame header:
                // fixed and variable block size.
                out.push_back(static_cast<std::uint8_t>(0xF8 | ((v >> 3) & 1)));
                break;
            case 1: {
                const std::uint8_t* header = s.fixture.bytes.data() + s.frame_begin((v >> 3) % s.frames());
                // The header is copied with its CRC-8, so it passes a header check although no
                // such frame follows it.
                out.insert(out.end(), header, header + frame_header_length(header));
                break;
            }
            default:
                out.push_back(static_cast<std::uint8_t>(v >> 24));
                break;
        }
    }
    // The last draw may add several bytes and overshoot, so the tail is cut to give exactly n; a
    // header can end up truncated there.
    out.resize(n);
    return out;
}

// Where a metadata block's payload begins in the undamaged stream (the
// metadata never moves), and its size; 0 and 0 when there is none.
struct Payload {
    std::size_t at = 0;
    std::size_t size = 0;
};

// Walks the block headers from behind the 4-byte stream marker and returns the first block of the
// type. Callers test the size, so an empty block counts as a missing one.
Payload payload_of(const Stream& s, std::uint8_t type) {
    const std::vector<std::uint8_t>& b = s.fixture.bytes;
    for (std::size_t at = 4; at + 4 <= s.fixture.metadata_end;) {
        const std::size_t n = (std::size_t{b[at + 1]} << 16) | (std::size_t{b[at + 2]} << 8) | b[at + 3];
        if ((b[at] & 0x7F) == type) {
            return {at + 4, n};
        }
        at += 4 + n;
    }
    return {};
}

// Reads an unsigned number of up to 8 bytes. VORBIS_COMMENT lengths are little-endian and the
// other metadata fields big-endian: the bytes 01 02 read as 0x0102 big-endian and as 0x0201
// little-endian.
std::uint64_t read_field(const std::vector<std::uint8_t>& b, std::size_t at, unsigned bytes, bool big_endian) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        const unsigned shift = 8 * (big_endian ? bytes - 1 - i : i);
        v |= std::uint64_t{b[at + i]} << shift;
    }
    return v;
}

// The inverse of read_field; bits of v above the field's width are dropped.
void write_field(std::vector<std::uint8_t>& b, std::size_t at, unsigned bytes, bool big_endian, std::uint64_t v) {
    for (unsigned i = 0; i < bytes; ++i) {
        const unsigned shift = 8 * (big_endian ? bytes - 1 - i : i);
        b[at + i] = static_cast<std::uint8_t>(v >> shift);
    }
}

// Changes one field of the VORBIS_COMMENT or SEEKTABLE block in place, and does nothing if the
// stream lacks the block. Fields are found, and their old values read, in the undamaged stream, so
// a second change to the same field replaces the first and does not add to it.
void damage_metadata(const Stream& s, const Damage& d, std::vector<std::uint8_t>& bytes) {
    const Payload comment = payload_of(s, fixture::kBlockVorbisComment);
    const Payload table = payload_of(s, fixture::kBlockSeekTable);
    const std::vector<std::uint8_t>& original = s.fixture.bytes;
    std::size_t at = 0;
    unsigned width = 4;
    bool big_endian = false;
    switch (static_cast<MetadataField>(d.value % kMetadataFields)) {
        case kVendorLength:
            if (comment.size == 0) {
                return;
            }
            at = comment.at;
            break;
        case kCommentCount:
        case kFirstCommentLength: {
            if (comment.size == 0) {
                return;
            }
            // The comment count stands behind the vendor string and its 4-byte length, and the
            // first comment's length behind the count. With a 32-byte vendor string they are at 36
            // and 40 in the payload.
            at = comment.at + 4 + read_field(original, comment.at, 4, false);
            if (d.value % kMetadataFields == kFirstCommentLength) {
                // With a count of zero there is no first comment whose length could be changed.
                if (read_field(original, at, 4, false) == 0) {
                    return;
                }
                at += 4;
            }
            break;
        }
        case kSeekPointSample:
        case kSeekPointOffset:
            // A seek point takes 18 bytes: 8 for the sample number, 8 for the offset and 2 for the
            // frame's sample count. A smaller table holds none, and the modulus below would be
            // zero.
            if (table.size < 18) {
                return;
            }
            at = table.at + 18 * (d.frame % (table.size / 18)) + (d.value % kMetadataFields == kSeekPointOffset ? 8 : 0);
            width = 8;
            big_endian = true;
            break;
        case kPayloadByte: {
            // The low bit of extra asks for the seek table; without that bit, or without a table,
            // the comments are taken, and the table again if there are none.
            const Payload p = (d.extra & 1) != 0 && table.size > 0 ? table : comment.size > 0 ? comment : table;
            if (p.size > 0) {
                // This works on the current bytes, not the original ones, so the same damage given
                // twice restores the byte.
                bytes[p.at + d.length % p.size] ^= 0xFF;
            }
            return;
        }
        case kMetadataFields:
            return;
    }
    const std::uint64_t all_ones = width == 8 ? ~std::uint64_t{0} : 0xFFFFFFFFu;
    const std::uint64_t old = read_field(original, at, width, big_endian);
    std::uint64_t v = 0;
    switch (static_cast<MetadataChange>(d.extra % 3)) {
        case kNudged:
            // The sum wraps within the field's width: a 4-byte length of 32 nudged by -40 becomes
            // 0xFFFFFFF8.
            v = (old + static_cast<std::uint64_t>(static_cast<std::int64_t>(d.offset))) & all_ones;
            break;
        case kSmall:
            v = d.length;
            break;
        case kHuge:
            v = all_ones - d.length;
            break;
    }
    write_field(bytes, at, width, big_endian, v);
}

// The frames a run of foreign frames numbers: from the first on, up to the
// stream's last.
struct ForeignRun {
    std::size_t first = 0;
    std::size_t count = 0;
    ForeignFormat format = kOtherRate;
    bool inserted = false;
};

// Decodes the damage once for both the edit and its description, so that the two agree. The count
// is at least 1 and is cut at the stream's last frame: from frame 8 of 10, no more than 2.
ForeignRun foreign_run(const Stream& s, const Damage& d) {
    ForeignRun run;
    run.first = d.frame % s.frames();
    run.count = std::min<std::size_t>(1 + d.length % kForeignFrameRun, s.frames() - run.first);
    run.format = static_cast<ForeignFormat>(d.value % kForeignFormats);
    run.inserted = (d.extra & 1) != 0;
    return run;
}

void put_foreign_frames(Editor& e, const Damage& d) {
    const ForeignRun run = foreign_run(e.stream, d);
    std::vector<std::uint8_t> frames;
    for (std::size_t k = run.first; k < run.first + run.count; ++k) {
        const std::vector<std::uint8_t> f = e.stream.foreign_frame(run.format, k);
        frames.insert(frames.end(), f.begin(), f.end());
    }
    // The place is found before anything is erased, and stays right for the insertion because the
    // erased bytes begin there. The new bytes have no origin, so later operations that name a
    // replaced frame land on the next original one.
    const std::size_t from = e.place_of(run.first);
    if (!run.inserted) {
        e.erase(from, e.place_of(run.first + run.count) - from);
    }
    e.insert(from, frames);
}

// The index among the metadata blocks of the one a retype chooses, after
// STREAMINFO; 0 when STREAMINFO is the only one.
std::size_t retyped_index(const std::vector<std::size_t>& headers, const Damage& d) {
    // For example, with three blocks a value of 5 gives 1 + 5 % 2 = 2, the last of them.
    return headers.size() > 1 ? 1 + d.value % (headers.size() - 1) : 0;
}

void retype_block(const Stream& s, const Damage& d, std::vector<std::uint8_t>& bytes) {
    const std::vector<std::size_t> headers = block_headers(s);
    const std::size_t block = retyped_index(headers, d);
    if (block > 0) {
        // The last-block flag and the three length bytes stay as they are, so the blocks behind
        // this one are still found.
        bytes[headers[block]] &= kLastBlockFlag;  // STREAMINFO's type is 0
    }
}

std::size_t longest_frame(const Stream& s) {
    std::size_t most = 0;
    for (std::size_t k = 0; k < s.frames(); ++k) {
        most = std::max(most, s.frame_end(k) - s.frame_begin(k));
    }
    return most;
}

// Takes the bytes as an argument so that it can read the length as it stands now, after an earlier
// lengthening.
std::size_t length_at(const std::vector<std::uint8_t>& b, std::size_t header) {
    return (std::size_t{b[header + 1]} << 16) | (std::size_t{b[header + 2]} << 8) | b[header + 3];
}

// A lengthened block: which one, and where its new length makes it end, from
// its header on (for the last block, where a reader takes the audio to
// begin; else where it reads the next block header).
struct Lengthened {
    std::size_t header = 0;  // 0: none to lengthen
    std::size_t block = 0;   // its index among the metadata blocks
    std::size_t old_end = 0;
    std::size_t end = 0;
};

// The largest value that the header's 24-bit length field can hold.
constexpr std::size_t kMaxBlockLength = 0xFFFFFF;

// The frame the length names, and the new end for it in these bytes:
// where it ends or its middle, as the editor has it now.
std::size_t end_at_frame(const Editor& e, const Damage& d) {
    const std::size_t k = d.length % e.stream.frames();
    const std::size_t from = e.place_of(k);
    const std::size_t to = e.place_of(k + 1);
    // Places are looked up in the edited file: a frame standing from 1000 to 1500 gives 1500 or
    // 1250. If the frame is gone, both places are the same and so is the result.
    return d.extra % kLengthenings == kToFrameEnd ? to : from + (to - from) / 2;
}

// Works out the new end without changing anything, for both the edit and its description. Headers
// are located in the undamaged stream but lengths are read from the edited bytes, so a second
// lengthening builds on the first.
Lengthened lengthened_in(const Editor& e, const Damage& d) {
    const std::vector<std::size_t> headers = block_headers(e.stream);
    const std::size_t block = retyped_index(headers, d);
    if (block == 0) {
        return {};
    }
    const std::size_t h = headers[block];
    const std::size_t old_end = h + 4 + length_at(e.bytes, h);
    std::size_t end = old_end;
    if (d.extra % kLengthenings == kByBytes) {
        // Adds at least one byte and at most kLengthenedFrames times the longest frame; the end
        // may lie past the end of the file.
        end += 1 + d.length % (kLengthenedFrames * longest_frame(e.stream));
    } else {
        // A frame that ends before the block does must not shorten it; the end then stays where it
        // was, and the result says there is nothing to do.
        end = std::max(end, end_at_frame(e, d));
    }
    end = std::min(end, h + 4 + kMaxBlockLength);
    return {end > old_end ? h : 0, block, old_end, end};
}

void lengthen_block(Editor& e, const Damage& d) {
    const Lengthened l = lengthened_in(e, d);
    if (l.header != 0) {
        // Only the length field is rewritten. No byte moves, so the audio that the block now
        // claims still stands at its place.
        write_field(e.bytes, l.header + 1, 3, true, l.end - l.header - 4);
    }
}

const std::vector<std::uint8_t>& joined_file(const Stream& s, const Damage& d) {
    return d.value % kJoinedFiles == kSameFile ? s.fixture.bytes : s.foreign.at(d.extra % kForeignFormats).bytes;
}

void join_stream(Editor& e, const Damage& d) {
    const std::size_t at = e.bytes.size();
    // The join is recorded after the insertion, because insert moves joins that stand at its
    // position and would push this one to the end of the appended file. The appended bytes have no
    // origin, so frame places still refer to the first file.
    e.insert(at, joined_file(e.stream, d));
    e.joins.push_back(at);
}

// Carries out one operation. Counts and frame numbers are reduced to what the stream and the file
// allow, so that an arbitrary recipe can be applied; some operations then change nothing.
void apply(Editor& e, const Damage& d) {
    const Stream& s = e.stream;
    const std::size_t pos = e.position(d);
    const std::size_t left = e.bytes.size() - pos;
    // The position is part of the seed, so equal damages at different places usually put in
    // different bytes, while a replay gives the same ones.
    const std::uint32_t seed = d.value | (std::uint32_t{d.extra} << 8) | (static_cast<std::uint32_t>(pos) << 16);
    switch (d.kind) {
        case Damage::kFlip:
            if (left > 0) {
                // A value of 0 would flip no bit, so 1 stands in for it.
                e.bytes[pos] ^= d.value != 0 ? d.value : 1;
            }
            break;
        case Damage::kBurst: {
            // Overwriting stops at the end of the file and leaves its length alone; the insertions
            // below do make it longer.
            const std::vector<std::uint8_t> noise = random_bytes(std::min(byte_count(d), left), seed);
            std::copy(noise.begin(), noise.end(), e.bytes.begin() + static_cast<long>(pos));
            break;
        }
        case Damage::kZero: {
            const std::size_t n = std::min(byte_count(d), left);
            std::fill(e.bytes.begin() + static_cast<long>(pos), e.bytes.begin() + static_cast<long>(pos + n), 0);
            break;
        }
        case Damage::kInsertRandom:
            e.insert(pos, random_bytes(byte_count(d), seed));
            break;
        case Damage::kInsertSyncRich:
            e.insert(pos, sync_rich_bytes(s, byte_count(d), seed));
            break;
        case Damage::kDelete:
            e.erase(pos, byte_count(d));
            break;
        case Damage::kDeleteFrames: {
            const std::size_t first = d.frame % s.frames();
            const std::size_t from = e.place_of(first);
            // Deletes at least one frame. Past the last frame the place is the end of the file, so
            // whatever stands behind that frame goes too.
            const std::size_t to = e.place_of(first + 1 + d.length % kDeleteFrames);
            e.erase(from, to - from);
            break;
        }
        case Damage::kDuplicateFrame: {
            const std::size_t j = d.frame % s.frames();
            // The copy goes before a later frame or at the end. With 10 frames, j = 7 and a length
            // of 4, it goes before frame 7 + 1 + 4 % 3 = 9.
            const std::size_t later = j + 1 + d.length % (s.frames() - j);
            // The copy is taken from the undamaged stream, so it is whole even if frame j was
            // damaged earlier.
            const auto& b = s.fixture.bytes;
            e.insert(e.place_of(later), std::vector<std::uint8_t>(b.begin() + static_cast<long>(s.frame_begin(j)),
                                                                  b.begin() + static_cast<long>(s.frame_end(j))));
            break;
        }
        case Damage::kCut:
            e.erase(pos, left);
            break;
        case Damage::kMetadata:
            damage_metadata(s, d, e.bytes);
            break;
        case Damage::kForeignFrames:
            put_foreign_frames(e, d);
            break;
        case Damage::kRetypedBlock:
            retype_block(s, d, e.bytes);
            break;
        case Damage::kLengthenedBlock:
            lengthen_block(e, d);
            break;
        case Damage::kJoinedStream:
            join_stream(e, d);
            break;
        case Damage::kKinds:
            break;
    }
}

// A frame is told by its first 8 bytes (sync, codes, its number), which no
// two frames of a stream share; the whole frame is then compared.
std::uint64_t key_at(const std::uint8_t* p) {
    // Copied because p may not be aligned for a 64-bit read. The machine's byte order does not
    // matter, as keys are only compared with each other. Eight bytes must be readable at p.
    std::uint64_t k = 0;
    std::memcpy(&k, p, sizeof k);
    return k;
}

}  // namespace

// The length of the frame header at p, up to and with its CRC-8: the coded
// number is as long as its first byte's leading ones say, and the block
// size and rate codes 6, 7, 12, 13 and 14 put 8 or 16 bits after it.
std::size_t frame_header_length(const std::uint8_t* p) {
    // Four bytes are fixed: two with the sync code and two with the block size, rate, channel and
    // depth codes.
    std::size_t n = 4;
    unsigned ones = 0;
    while (ones < 8 && (p[4] & (0x80u >> ones)) != 0) {
        ++ones;
    }
    // No leading ones means a single byte. Frame number 5 is the byte 0x05, while 200 is 0xC3
    // 0x88, whose two leading ones mean two bytes.
    n += ones == 0 ? 1 : ones;
    const unsigned block_code = p[2] >> 4;
    const unsigned rate_code = p[2] & 0x0F;
    n += block_code == 6 ? 1 : block_code == 7 ? 2 : 0;
    n += rate_code == 12 ? 1 : (rate_code == 13 || rate_code == 14) ? 2 : 0;
    return n + 1;
}

// Gives the offsets of the block headers in file order, STREAMINFO's first. They hold for the
// edited bytes too.
std::vector<std::size_t> block_headers(const Stream& s) {
    const std::vector<std::uint8_t>& b = s.fixture.bytes;
    std::vector<std::size_t> out;
    for (std::size_t at = 4; at + 4 <= s.fixture.metadata_end;) {
        out.push_back(at);
        at += 4 + ((std::size_t{b[at + 1]} << 16) | (std::size_t{b[at + 2]} << 8) | b[at + 3]);
    }
    return out;
}

// Finds every whole, unchanged copy of a stream frame, in rising order of position. A frame can be
// found more than once, as a duplicate or in an appended copy of the file, or not at all if it was
// damaged.
std::vector<Occurrence> occurrences_in(const Stream& s, const std::vector<std::uint8_t>& bytes) {
    std::unordered_map<std::uint64_t, std::size_t> by_key;
    for (std::size_t k = 0; k < s.frames(); ++k) {
        by_key.emplace(key_at(s.fixture.bytes.data() + s.frame_begin(k)), k);
    }
    std::vector<Occurrence> out;
    for (std::size_t i = 0; i + 8 <= bytes.size(); ++i) {
        // Every frame begins with 0xFF, so this cheap test spares most positions the map lookup.
        if (bytes[i] != 0xFF) {
            continue;
        }
        const auto hit = by_key.find(key_at(bytes.data() + i));
        if (hit == by_key.end()) {
            continue;
        }
        const std::size_t k = hit->second;
        const std::size_t n = s.frame_end(k) - s.frame_begin(k);
        // The length is checked first, so that a frame cut off by the end of the file is neither
        // read past it nor counted.
        if (i + n <= bytes.size() && std::memcmp(bytes.data() + i, s.fixture.bytes.data() + s.frame_begin(k), n) == 0) {
            out.push_back({i, k});
        }
    }
    return out;
}

namespace {

const char* name_of(Damage::Kind kind) {
    switch (kind) {
        case Damage::kFlip:
            return "flip";
        case Damage::kBurst:
            return "burst";
        case Damage::kZero:
            return "zero";
        case Damage::kInsertRandom:
            return "insert random";
        case Damage::kInsertSyncRich:
            return "insert sync-rich";
        case Damage::kDelete:
            return "delete";
        case Damage::kDeleteFrames:
            return "delete frames";
        case Damage::kDuplicateFrame:
            return "duplicate frame";
        case Damage::kCut:
            return "cut";
        case Damage::kMetadata:
            return "metadata";
        case Damage::kForeignFrames:
            return "foreign frames";
        case Damage::kRetypedBlock:
            return "retyped block";
        case Damage::kLengthenedBlock:
            return "lengthened block";
        case Damage::kJoinedStream:
            return "joined stream";
        case Damage::kKinds:
            break;
    }
    return "?";
}

const char* name_of(ForeignFormat format) {
    switch (format) {
        case kOtherRate:
            return "48 kHz";
        case kRateInHertz:
            return "44,101 Hz";
        case kOtherChannels:
            return "another channel count";
        case kOtherDepth:
            return "another depth";
        case kForeignFormats:
            break;
    }
    return "?";
}

std::string foreign_text(const Stream& s, const Damage& d) {
    const ForeignRun run = foreign_run(s, d);
    return " " + std::to_string(run.count) + " of " + name_of(run.format) +
           (run.inserted ? " before frame " : " in place of frame ") + std::to_string(run.first);
}

// Names the type the block had in the undamaged stream, even if an earlier operation has already
// retyped it.
std::string retyped_text(const Stream& s, const Damage& d) {
    const std::vector<std::size_t> headers = block_headers(s);
    const std::size_t block = retyped_index(headers, d);
    if (block == 0) {
        return " (none to retype)";
    }
    return " " + std::to_string(block) + " of the metadata (type " +
           std::to_string(s.fixture.bytes[headers[block]] & ~kLastBlockFlag) + ")";
}

// A place in the file as it stands, by the frame whose present place holds it.
std::string place_text(const Editor& e, std::size_t at) {
    if (at >= e.bytes.size()) {
        return at == e.bytes.size() ? "at the end of the file" : "past the end of the file";
    }
    std::size_t k = 0;
    // Goes on to the last frame that begins at or before the place: with frames at 100, 200 and
    // 300, byte 250 is frame 1+50. A deleted frame shares its place with the next, and the later
    // number is given.
    while (k + 1 < e.stream.frames() && e.place_of(k + 1) <= at) {
        ++k;
    }
    const std::size_t from = e.place_of(k);
    if (at < from) {
        return "at byte " + std::to_string(at) + ", in the metadata";
    }
    return "at frame " + std::to_string(k) + (at > from ? "+" + std::to_string(at - from) : "");
}

// Must run before the operation is applied: afterwards the old end would already be the new one.
// The type shown is the present one, after any earlier retyping.
std::string lengthened_text(const Editor& e, const Damage& d) {
    const Lengthened l = lengthened_in(e, d);
    if (l.header == 0) {
        return " (none to lengthen, or it reaches that far)";
    }
    const bool last = (e.bytes[l.header] & kLastBlockFlag) != 0;
    return " " + std::to_string(l.block) + " of the metadata (type " +
           std::to_string(e.bytes[l.header] & ~kLastBlockFlag) + (last ? ", the last" : "") + ") by " +
           std::to_string(l.end - l.old_end) + " bytes: " +
           (last ? "the metadata ends " : "the next block header is read ") + place_text(e, l.end);
}

std::string joined_text(const Editor& e, const Damage& d) {
    const std::string what = d.value % kJoinedFiles == kSameFile
                                 ? "the stream's own file"
                                 : std::string("its file in ") + name_of(static_cast<ForeignFormat>(d.extra % kForeignFormats));
    // The file's present size is where the appended file will begin, which holds only until the
    // operation is applied.
    return ": " + what + " at byte " + std::to_string(e.bytes.size());
}

// Gives the place as the damage names it, before it is clamped to the audio. A negative offset
// brings its own sign.
std::string where(const Stream& s, const Damage& d) {
    return "frame " + std::to_string(d.frame % (s.frames() + 1)) + (d.offset >= 0 ? "+" : "") + std::to_string(d.offset);
}

// The operation's counts as it applies to the file the editor holds.
std::string text_of(const Editor& e, const Damage& d) {
    const Stream& s = e.stream;
    std::string out;
    switch (d.kind) {
        case Damage::kFlip:
            out += " " + std::to_string(d.value != 0 ? d.value : 1) + " at " + where(s, d);
            break;
        case Damage::kBurst:
        case Damage::kZero:
        case Damage::kInsertRandom:
        case Damage::kInsertSyncRich:
        case Damage::kDelete:
            // This is the count asked for; overwriting or deleting near the end of the file may
            // touch fewer bytes.
            out += " " + std::to_string(byte_count(d)) + " at " + where(s, d);
            break;
        case Damage::kDeleteFrames:
            // The number after the plus counts the frames beyond the first: "3 +2" deletes frames
            // 3, 4 and 5.
            out += " " + std::to_string(d.frame % s.frames()) + " +" + std::to_string(d.length % kDeleteFrames);
            break;
        case Damage::kDuplicateFrame: {
            const std::size_t j = d.frame % s.frames();
            out += " " + std::to_string(j) + " to frame " + std::to_string(j + 1 + d.length % (s.frames() - j));
            break;
        }
        case Damage::kCut:
            out += " at " + where(s, d);
            break;
        case Damage::kMetadata:
            out += " field " + std::to_string(d.value % kMetadataFields) + " change " + std::to_string(d.extra % 3);
            break;
        case Damage::kForeignFrames:
            out += foreign_text(s, d);
            break;
        case Damage::kRetypedBlock:
            out += retyped_text(s, d);
            break;
        case Damage::kLengthenedBlock:
            out += lengthened_text(e, d);
            break;
        case Damage::kJoinedStream:
            out += joined_text(e, d);
            break;
        case Damage::kKinds:
            break;
    }
    return out;
}

}  // namespace

DamagedFile damaged(const Stream& stream, const std::vector<Damage>& damage) {
    Editor e(stream);
    for (const Damage& d : damage) {
        apply(e, d);
    }
    DamagedFile out;
    out.bytes = std::move(e.bytes);
    // The search runs on the finished file, since a later operation may break or move a frame. It
    // reads out.bytes because the editor's own bytes have just been moved from.
    out.occurrences = occurrences_in(stream, out.bytes);
    out.joins = std::move(e.joins);
    return out;
}

// Applies the recipe to an editor of its own, so that each text sees the file as that operation
// found it. Describing must come before applying, as the places and lengths named are those from
// before the edit.
std::string describe(const Stream& s, const Recipe& recipe) {
    Editor e(s);
    std::string out = s.name;
    for (const Damage& d : recipe.damage) {
        out += "; ";
        out += name_of(d.kind);
        out += text_of(e, d);
        apply(e, d);
    }
    return out;
}

}  // namespace damage
