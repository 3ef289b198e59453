/*
 * Translates between the fuzzer's raw bytes and a recipe of damage and seeks, in both directions,
 * and builds single records for recipes written by hand. The bytes are a two-byte header, then
 * records of eight bytes whose first byte picks a kind of damage or a seek. Reading takes every
 * input: kinds are reduced by modulo, surplus records are dropped and a short tail is ignored. The
 * builders store lengths in the raw form that reading expects, so a built recipe can be written
 * out by recipe_bytes and parsed again. Both directions must agree on the place of each field.
 */
#include "tests/fuzz/damage_recipe.h"

#include <cmath>
#include <utility>

namespace damage {

namespace {

constexpr std::size_t kHeaderBytes = 2;
constexpr std::size_t kRecordBytes = 8;
// The seek kinds are numbered straight after the damage kinds, so one modulo over kRecordKinds
// covers both, and a damage record's first byte is its enum value unchanged. Adding a kind of
// damage shifts the seek numbers and so changes what stored inputs mean.
constexpr unsigned kSeekByShare = Damage::kKinds;
constexpr unsigned kSeekToSample = Damage::kKinds + 1;
constexpr unsigned kRecordKinds = Damage::kKinds + 2;
constexpr unsigned kOggSeekByShare = OggDamage::kKinds;
constexpr unsigned kOggRecordKinds = OggDamage::kKinds + 2;

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift: p[3] << 24 as a plain int could run into the sign bit.
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// The raw length field that counts to n under a cap of 1 + field % cap.
std::uint16_t counted(unsigned n) { return static_cast<std::uint16_t>(n > 0 ? n - 1 : 0); }

// Arguments are narrowed to the record's fields without a check, so frame 256 becomes frame 0. The
// extra byte keeps its default; builders that need it set it afterwards.
Damage at(Damage::Kind kind, unsigned frame, int offset, std::uint16_t length, std::uint8_t value = 0) {
    Damage d;
    d.kind = kind;
    d.frame = static_cast<std::uint8_t>(frame);
    d.offset = static_cast<std::int16_t>(offset);
    d.length = length;
    d.value = value;
    return d;
}

}  // namespace

// The raw length is reduced to 1 up to the kind's cap, so a damage of these kinds is never empty:
// raw 0 gives 1 byte, and a raw value equal to the cap gives 1 again.
std::size_t byte_count(const Damage& d) {
    switch (d.kind) {
        case Damage::kBurst:
            return 1 + d.length % kBurstBytes;
        case Damage::kZero:
            return 1 + d.length % kZeroBytes;
        case Damage::kInsertRandom:
        case Damage::kInsertSyncRich:
            return 1 + d.length % kInsertBytes;
        case Damage::kDelete:
            return 1 + d.length % kDeleteBytes;
        // The other kinds give 0 even where they use the length field, as kDeleteFrames does for
        // its count of frames.
        default:
            return 0;
    }
}

namespace {

// Native and Ogg seeks share this layout: the value in bytes 2 to 5, the packets in byte 7. Bytes
// 1 and 6 are not read, and recipe_bytes writes them as 0.
SeekStep seek_record(const std::uint8_t* p, bool by_share) {
    SeekStep s;
    s.mode = by_share ? SeekStep::kShare : SeekStep::kSample;
    s.value = le32(p + 2);
    s.packets = p[7];
    return s;
}

void add_ogg_record(Recipe& r, const std::uint8_t* p) {
    const unsigned kind = p[0] % kOggRecordKinds;
    if (kind < OggDamage::kKinds) {
        // A full damage list drops only this record; seeks further on are still taken.
        if (r.ogg_damage.size() < kMaxDamage) {
            OggDamage d;
            d.kind = static_cast<OggDamage::Kind>(kind);
            d.page = p[1];
            d.offset = static_cast<std::int16_t>(le16(p + 2));
            d.length = le16(p + 4);
            d.value = p[6];
            d.extra = p[7];
            r.ogg_damage.push_back(d);
        }
    } else if (r.seeks.size() < kMaxSeeks) {
        r.seeks.push_back(seek_record(p, kind == kOggSeekByShare));
    }
}

}  // namespace

// Never fails: empty input gives a default recipe, and a single byte sets the stream alone.
Recipe parse_recipe(const std::uint8_t* data, std::size_t size) {
    Recipe r;
    if (size >= 1) {
        r.stream = data[0];
        // The range from kOggMark on, kOggStreamMarks values long, selects an Ogg stream; every
        // other value stays a native stream number. Neither number is held to the streams that
        // exist, which carry_out does by modulo.
        r.ogg = data[0] >= kOggMark && data[0] - kOggMark < kOggStreamMarks;
        if (r.ogg) {
            r.stream = static_cast<std::uint8_t>(data[0] - kOggMark);
        }
    }
    if (size >= 2) {
        r.first_packets = data[1];
    }
    // Only whole records are read: with 17 bytes the record at 2 ends at 10 and is taken, while
    // the next would end at 18, so the last 7 bytes are ignored.
    for (std::size_t at = kHeaderBytes; at + kRecordBytes <= size; at += kRecordBytes) {
        const std::uint8_t* p = data + at;
        if (r.ogg) {
            add_ogg_record(r, p);
            continue;
        }
        const unsigned kind = p[0] % kRecordKinds;
        if (kind < Damage::kKinds) {
            if (r.damage.size() == kMaxDamage) {
                // Goes on rather than stopping, since seek records may still follow.
                continue;
            }
            Damage d;
            d.kind = static_cast<Damage::Kind>(kind);
            d.frame = p[1];
            d.offset = static_cast<std::int16_t>(le16(p + 2));
            d.length = le16(p + 4);
            d.value = p[6];
            d.extra = p[7];
            r.damage.push_back(d);
        } else if (r.seeks.size() < kMaxSeeks) {
            r.seeks.push_back(seek_record(p, kind == kSeekByShare));
        }
    }
    return r;
}

// Damage is written before seeks whatever order they were read in. Parsing sorts them into
// separate lists, so only the order within each list matters, and that is kept.
std::vector<std::uint8_t> recipe_bytes(const Recipe& recipe) {
    if (recipe.ogg) {
        // The modulo keeps the first byte within the Ogg marks, so that it reads back as Ogg.
        std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(kOggMark + recipe.stream % kOggStreamMarks),
                                         recipe.first_packets};
        for (const OggDamage& d : recipe.ogg_damage) {
            // The offset is split as an unsigned value: -2 becomes 0xFFFE, written as FE FF, and
            // le16 with the cast back to int16_t restores -2.
            const auto offset = static_cast<std::uint16_t>(d.offset);
            out.insert(out.end(), {static_cast<std::uint8_t>(d.kind), d.page, static_cast<std::uint8_t>(offset),
                                   static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(d.length),
                                   static_cast<std::uint8_t>(d.length >> 8), d.value, d.extra});
        }
        for (const SeekStep& s : recipe.seeks) {
            const unsigned kind = s.mode == SeekStep::kShare ? kOggSeekByShare : kOggSeekByShare + 1;
            out.insert(out.end(), {static_cast<std::uint8_t>(kind), 0, static_cast<std::uint8_t>(s.value),
                                   static_cast<std::uint8_t>(s.value >> 8), static_cast<std::uint8_t>(s.value >> 16),
                                   static_cast<std::uint8_t>(s.value >> 24), 0, s.packets});
        }
        return out;
    }
    std::vector<std::uint8_t> out = {recipe.stream, recipe.first_packets};
    for (const Damage& d : recipe.damage) {
        const auto offset = static_cast<std::uint16_t>(d.offset);
        out.insert(out.end(), {static_cast<std::uint8_t>(d.kind), d.frame, static_cast<std::uint8_t>(offset),
                               static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(d.length),
                               static_cast<std::uint8_t>(d.length >> 8), d.value, d.extra});
    }
    for (const SeekStep& s : recipe.seeks) {
        const unsigned kind = s.mode == SeekStep::kShare ? kSeekByShare : kSeekToSample;
        out.insert(out.end(), {static_cast<std::uint8_t>(kind), 0, static_cast<std::uint8_t>(s.value),
                               static_cast<std::uint8_t>(s.value >> 8), static_cast<std::uint8_t>(s.value >> 16),
                               static_cast<std::uint8_t>(s.value >> 24), 0, s.packets});
    }
    return out;
}

Damage flip(unsigned frame, int offset, std::uint8_t mask) { return at(Damage::kFlip, frame, offset, 0, mask); }
// The length is stored less one, because byte_count adds it again: 100 bytes are stored as 99 and
// come back as 100 while the cap is at least that. A request for 0 bytes is stored as 0 and means
// 1.
Damage burst(unsigned frame, int offset, unsigned bytes, std::uint8_t seed) {
    return at(Damage::kBurst, frame, offset, counted(bytes), seed);
}
Damage zeroed(unsigned frame, int offset, unsigned bytes) { return at(Damage::kZero, frame, offset, counted(bytes)); }
Damage inserted_random(unsigned frame, int offset, unsigned bytes, std::uint8_t seed) {
    return at(Damage::kInsertRandom, frame, offset, counted(bytes), seed);
}
Damage inserted_sync_rich(unsigned frame, int offset, unsigned bytes, std::uint8_t seed) {
    return at(Damage::kInsertSyncRich, frame, offset, counted(bytes), seed);
}
Damage deleted(unsigned frame, int offset, unsigned bytes) { return at(Damage::kDelete, frame, offset, counted(bytes)); }
Damage deleted_frames(unsigned first, unsigned count) { return at(Damage::kDeleteFrames, first, 0, counted(count)); }
Damage duplicated_frame(unsigned frame, unsigned later) {
    return at(Damage::kDuplicateFrame, frame, 0, counted(later));
}
Damage cut_at(unsigned frame, int offset) { return at(Damage::kCut, frame, offset, 0); }
// The fields are reused here: the seek point travels as the frame, the nudge as the offset, the
// metadata field as the value and the change as extra. The amount is stored as it is, not less
// one.
Damage metadata(MetadataField field, MetadataChange change, std::uint16_t amount, int nudge, unsigned seek_point) {
    Damage d = at(Damage::kMetadata, seek_point, nudge, amount, field);
    d.extra = change;
    return d;
}

Damage foreign_frames(unsigned frame, unsigned count, ForeignFormat format, bool inserted) {
    Damage d = at(Damage::kForeignFrames, frame, 0, counted(count), format);
    d.extra = inserted ? 1 : 0;
    return d;
}
Damage retyped_block(unsigned block) { return at(Damage::kRetypedBlock, 0, 0, 0, static_cast<std::uint8_t>(block)); }
Damage lengthened_block(unsigned block, Lengthening how, unsigned amount) {
    // Only a lengthening by bytes is a count stored less one; for the other ways the amount goes
    // in unchanged.
    Damage d = at(Damage::kLengthenedBlock, 0, 0, static_cast<std::uint16_t>(how == kByBytes ? counted(amount) : amount),
                  static_cast<std::uint8_t>(block));
    d.extra = how;
    return d;
}
Damage joined_stream() { return at(Damage::kJoinedStream, 0, 0, 0, kSameFile); }
// The value byte tells the two joins apart, and only a foreign one carries its format, in extra.
Damage joined_stream(ForeignFormat format) {
    Damage d = at(Damage::kJoinedStream, 0, 0, 0, kForeignFile);
    d.extra = format;
    return d;
}

// carry_out takes packets modulo 8, and 0 there means reading to the end, so 8 does the same as 0.
SeekStep seek_to_sample(std::uint32_t sample, unsigned packets) {
    SeekStep s;
    s.mode = SeekStep::kSample;
    s.value = sample;
    s.packets = static_cast<std::uint8_t>(packets);
    return s;
}

SeekStep seek_to_share(double share, unsigned packets) {
    SeekStep s;
    s.mode = SeekStep::kShare;
    // The share is kept in 65536ths: 0.5 becomes 32768, which seek_sample turns into half the
    // total, rounded down to its grid. The largest share is 65535; 1.0 rounds to 65536, which the
    // mask turns into 0, the start.
    s.value = static_cast<std::uint32_t>(std::lround(share * 65536.0)) & 0xFFFF;
    s.packets = static_cast<std::uint8_t>(packets);
    return s;
}

namespace {

OggDamage on_page(OggDamage::Kind kind, unsigned page, unsigned offset, unsigned length, std::uint8_t value) {
    OggDamage d;
    d.kind = kind;
    d.page = static_cast<std::uint8_t>(page);
    d.offset = static_cast<std::int16_t>(offset);
    d.length = static_cast<std::uint16_t>(length);
    d.value = value;
    return d;
}

}  // namespace

OggDamage ogg_flip(unsigned page, unsigned offset, std::uint8_t mask) {
    return on_page(OggDamage::kFlip, page, offset, 0, mask);
}
OggDamage ogg_lost_pages(unsigned page, unsigned count) {
    return on_page(OggDamage::kLosePages, page, 0, counted(count), 0);
}
OggDamage ogg_cut(unsigned page, unsigned offset) { return on_page(OggDamage::kCut, page, offset, 0, 0); }
OggDamage ogg_garbage(unsigned page, unsigned bytes, std::uint8_t seed, bool with_headers) {
    OggDamage d = on_page(OggDamage::kGarbage, page, 0, counted(bytes), seed);
    d.extra = with_headers ? 1 : 0;
    return d;
}
// The distance is stored less one, so 0 and 1 make the same record.
OggDamage ogg_duplicate(unsigned page, unsigned later) {
    return on_page(OggDamage::kDuplicate, page, 0, counted(later), 0);
}

// first_packets keeps its default; a caller who wants another value sets it on the result.
Recipe ogg_recipe(std::uint8_t stream, std::vector<OggDamage> damage, std::vector<SeekStep> seeks) {
    Recipe r;
    r.ogg = true;
    r.stream = stream;
    r.ogg_damage = std::move(damage);
    r.seeks = std::move(seeks);
    return r;
}

}  // namespace damage
