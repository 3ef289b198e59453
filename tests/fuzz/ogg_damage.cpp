/*
 * Builds a fixed set of FLAC-in-Ogg streams, damages copies of them page by page, and judges
 * whether a play of the result delivered what it should. A damaged file is held as a list of
 * pieces, one per page copy or run of garbage. damaged_ogg applies the operations in order and
 * then settles which pages still stand whole. From those pages frames_had derives the frames
 * libogg can put together, and ogg_timeline turns them into the expected sample bytes.
 * fault_in_damaged_ogg_play compares a play's open result, packets and runs with that, and returns
 * the first fault as text, empty when there is none.
 */
#include "tests/fuzz/ogg_damage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "format/ogg_page.h"
#include "tests/fuzz/play_runs.h"

namespace damage {

namespace {

// The longest gap filled with silence in a stream that states no total. With no total to check a
// late frame's position against, ogg_timeline adds no silence for a longer gap.
constexpr std::uint64_t kProvenGapSeconds = 5;
// Garbage with page headers gets one every 256 bytes: 600 bytes hold them at 0, 256 and 512. A
// header can be up to 282 bytes long (27 + 255 lacing values), so the next one may overwrite its
// tail.
constexpr std::size_t kGarbageHeaderSpacing = 256;
// The probe needs more than this to recognise a stream.
constexpr std::size_t kProbeBytes = 1024;

// The parameters of one stream to encode. stated says whether the stream's total sample count is
// given to the encoder, comments whether it gets tags, and silent_frames lists the frames whose
// samples are zeroed.
struct Shape {
    const char* name;
    unsigned bits, channels, blocksize, frames;
    unsigned last_frame;  // samples in the last frame; 0: a whole block
    bool stated;
    bool comments;
    std::vector<unsigned> silent_frames;
};

[[noreturn]] void refuse(const char* name, const char* what) {
    std::fprintf(stderr, "ogg damage streams: %s %s\n", name, what);
    std::abort();
}

// The packet parts of each page of frames, from its lacing values; the
// frames are numbered from the first page after the comment page, whose
// first packet begins on it.
std::vector<std::vector<PacketPart>> parts_of(const std::vector<std::uint8_t>& bytes,
                                              const std::vector<fixture::OggPageSpan>& pages, std::size_t* frames) {
    // Indexed by page number like pages, so the entries of the header pages stay empty and
    // s.parts[piece.page] needs no offset.
    std::vector<std::vector<PacketPart>> parts(pages.size());
    std::size_t frame = 0;
    bool open = false;  // a packet runs on from the page before
    for (std::size_t p = OggStream::kFirstAudioPage; p < pages.size(); ++p) {
        const std::size_t at = pages[p].offset;
        // In an Ogg page header, byte 26 counts the lacing values, which begin at byte 27.
        const std::size_t segments = bytes[at + 26];
        bool begins = !open;
        bool any = false;
        for (std::size_t i = 0; i < segments; ++i) {
            any = true;
            // A lacing value below 255 ends a packet, and 255 carries it on. With frame at 4 and
            // no packet open, the values 255, 10, 255 give {4, begins, ends} and then {5, begins,
            // not ended}. A next page starting with 20 gives {5, not begun, ends}.
            if (bytes[at + 27 + i] < 255) {
                parts[p].push_back({frame++, begins, true});
                begins = true;
                any = false;
            }
        }
        // A page without lacing values neither ends nor begins a packet, so one left open before
        // it stays open.
        open = any || (open && segments == 0);
        if (any) {
            parts[p].push_back({frame, begins, false});
        }
    }
    *frames = frame;
    return parts;
}

OggStream make(const Shape& s) {
    // The last frame counts separately when it is short: 40 frames of 1152 with a last one of 500
    // make 1152 * 39 + 500 = 45428 samples, while 300 whole frames of 192 make 57600.
    const std::uint64_t samples =
        std::uint64_t{s.blocksize} * (s.frames - (s.last_frame > 0 ? 1 : 0)) + s.last_frame;
    fixture::StreamShape shape = fixture::shaped(s.bits, s.channels, s.blocksize, samples, s.stated);
    // Derived from the shape alone, so a stream gets the same seed in every run and a recipe keeps
    // its meaning.
    shape.seed = static_cast<std::uint32_t>(s.frames * 17 + s.bits);
    if (s.comments) {
        shape.comments = {"TITLE=Damaged in Ogg", "ARTIST=fixture"};
    }
    shape.pcm = fixture::music_like_signal(s.bits, s.channels, samples, shape.seed);
    // The samples are interleaved, so frame k begins at k * blocksize * channels. The end is
    // clamped because the last frame may be short. This has to happen before make_ogg encodes the
    // signal and before frame_pcm is packed from it.
    for (unsigned k : s.silent_frames) {
        const std::size_t begin = std::size_t{k} * s.blocksize * s.channels;
        const std::size_t end = std::min(shape.pcm.size(), begin + std::size_t{s.blocksize} * s.channels);
        std::fill(shape.pcm.begin() + static_cast<long>(begin), shape.pcm.begin() + static_cast<long>(end), 0);
    }
    OggStream out;
    out.name = s.name;
    out.fixture = fixture::make_ogg(shape);
    out.pages = fixture::ogg_pages(out.fixture.bytes);
    std::size_t frames = 0;
    out.parts = parts_of(out.fixture.bytes, out.pages, &frames);
    // 0 stands for a stream that states no total; ogg_timeline and ogg_total_to_report choose
    // their rule by it.
    out.stated_total = s.stated ? samples : 0;
    out.total = samples;
    out.block = s.blocksize;
    out.sample_rate = shape.sample_rate;
    // 8-bit output is unsigned with its rest level at 0x80; the wider depths are signed and rest
    // at 0.
    out.silence_byte = s.bits == 8 ? 0x80 : 0x00;
    for (unsigned k = 0; k < s.frames; ++k) {
        const std::size_t first = std::size_t{k} * s.blocksize * s.channels;
        const std::size_t count = std::min<std::size_t>(shape.pcm.size() - first, std::size_t{s.blocksize} * s.channels);
        out.frame_pcm.push_back(fixture::packed_pcm(shape.pcm.data() + first, count, s.bits));
    }
    // Bytes of one sample across all channels. Frame 0 is used because it is a whole block; the
    // last frame may not be.
    out.sample_bytes = out.frame_pcm[0].size() / s.blocksize;
    // Everything derived later rests on this layout, so a stream that encodes otherwise stops the
    // program instead of giving wrong verdicts. A frame count that differs would put the packet
    // numbers from parts_of out of step with frame_pcm.
    if (frames != s.frames || out.pages.size() < 5 || (!s.stated && out.fixture.bytes.size() > kOggTailBytes)) {
        refuse(s.name, "did not encode to its frames on 3 pages or more (within the tail without a total)");
    }
    return out;
}

// A linear congruential generator modulo 2^32, so the same seed gives the same bytes. The top byte
// is taken because the low bits of such a generator repeat after short periods.
std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> out(n);
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (std::uint8_t& b : out) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

// The pieces that are pages of frames, by their place among the pieces.
std::vector<std::size_t> audio_pieces(const std::vector<OggPiece>& pieces) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The results are places in pieces, not page numbers; the two part as soon as a page is
        // lost, copied or preceded by garbage.
        if (pieces[i].page != OggPiece::kGarbage && pieces[i].page >= OggStream::kFirstAudioPage) {
            out.push_back(i);
        }
    }
    return out;
}

// The piece a damage is anchored to: page modulo the pages of frames
// standing, plus one (the end: pieces.size()).
std::size_t anchor(const std::vector<OggPiece>& pieces, unsigned page) {
    const std::vector<std::size_t> audio = audio_pieces(pieces);
    // With 10 audio pages standing, page 23 gives 23 % 11 = 1, the second of them, and page 10
    // gives the end. The added one also keeps the divisor above zero when no audio page is left.
    // Since the result is a page of frames or the end, no operation changes a header page.
    const std::size_t n = page % (audio.size() + 1);
    return n < audio.size() ? audio[n] : pieces.size();
}

std::vector<std::uint8_t> garbage(const OggStream& s, const OggDamage& d, std::size_t at) {
    // The seed includes the insertion's place, so the same operation at another place gives other
    // bytes. An even extra leaves them purely random.
    std::vector<std::uint8_t> bytes = random_bytes(1 + d.length % kInsertBytes, d.value * 131u + static_cast<unsigned>(at));
    if ((d.extra & 1) == 0) {
        return bytes;
    }
    const std::size_t pages = s.pages.size() - OggStream::kFirstAudioPage;
    // Copies the headers of successive audio pages, wrapping round after the last, each with its
    // capture pattern and lacing values but not its body. A reader thus meets a page claiming a
    // body that isn't there. A header at the end is cut to the bytes left.
    for (std::size_t i = 0; i * kGarbageHeaderSpacing < bytes.size(); ++i) {
        const fixture::OggPageSpan& page = s.pages[OggStream::kFirstAudioPage + (d.value + i) % pages];
        const std::size_t header = 27 + s.fixture.bytes[page.offset + 26];
        const std::size_t from = i * kGarbageHeaderSpacing;
        const std::size_t n = std::min(header, bytes.size() - from);
        std::copy_n(s.fixture.bytes.begin() + static_cast<long>(page.offset), n, bytes.begin() + static_cast<long>(from));
    }
    return bytes;
}

// Works on the pieces as the operations before left them, and finds the anchor afresh, so the
// order of operations matters. text_of repeats the same arithmetic and has to change along with
// it.
void apply(const OggStream& s, std::vector<OggPiece>& pieces, const OggDamage& d) {
    const std::size_t at = anchor(pieces, d.page);
    const bool at_end = at == pieces.size();
    switch (d.kind) {
        case OggDamage::kFlip:
            if (!at_end) {
                OggPiece& p = pieces[at];
                // The cast to 16 unsigned bits makes an offset of -1 count as 65535 before the
                // remainder is taken. A value of 0 inverts bit 0, so a flip always changes the
                // byte. The divisor isn't zero, because a cut drops a page it empties.
                p.bytes[static_cast<std::uint16_t>(d.offset) % p.bytes.size()] ^= d.value == 0 ? 1 : d.value;
                p.intact = false;
            }
            break;
        case OggDamage::kLosePages: {
            std::size_t left = 1 + d.length % kLostPages;
            // Garbage between the pages stays and isn't counted. The index moves on only past
            // garbage, since after an erase the next piece already stands at i.
            for (std::size_t i = at; i < pieces.size() && left > 0;) {
                if (pieces[i].page != OggPiece::kGarbage) {
                    pieces.erase(pieces.begin() + static_cast<long>(i));
                    --left;
                } else {
                    ++i;
                }
            }
            break;
        }
        case OggDamage::kCut:
            if (!at_end) {
                OggPiece& p = pieces[at];
                // The remainder is the number of bytes kept, always fewer than the page had. When
                // it is 0 the page goes too, so no empty piece remains for a later operation to
                // divide by.
                p.bytes.resize(static_cast<std::uint16_t>(d.offset) % p.bytes.size());
                p.intact = false;
                pieces.resize(p.bytes.empty() ? at : at + 1);
            }
            break;
        case OggDamage::kGarbage:
            pieces.insert(pieces.begin() + static_cast<long>(at), OggPiece{OggPiece::kGarbage, false, garbage(s, d, at)});
            break;
        case OggDamage::kDuplicate:
            if (!at_end) {
                const std::vector<std::size_t> audio = audio_pieces(pieces);
                const std::size_t n = static_cast<std::size_t>(std::find(audio.begin(), audio.end(), at) - audio.begin());
                // Counted among the pages of frames, garbage left out. With those at pieces 2 to
                // 11, an anchor at 4 (n = 2) and length % kDuplicateReach = 2, later is 5,
                // audio[5] is 7 and the copy goes in at 8. Past the last page it goes to the end.
                const std::size_t later = n + 1 + d.length % kDuplicateReach;
                const std::size_t where = later < audio.size() ? audio[later] + 1 : pieces.size();
                // Carries whatever damage the page has taken so far, so a copy may be damaged too.
                const OggPiece copy = pieces[at];
                pieces.insert(pieces.begin() + static_cast<long>(where), copy);
            }
            break;
        case OggDamage::kKinds:
            break;
    }
}

const char* name_of(OggDamage::Kind kind) {
    switch (kind) {
        case OggDamage::kFlip:
            return "flip in page";
        case OggDamage::kLosePages:
            return "pages lost";
        case OggDamage::kCut:
            return "cut in page";
        case OggDamage::kGarbage:
            return "garbage before page";
        case OggDamage::kDuplicate:
            return "page copied";
        case OggDamage::kKinds:
            break;
    }
    return "?";
}

std::string text_of(const std::vector<OggPiece>& pieces, const OggDamage& d) {
    // The pieces must be those standing just before this operation is applied, or the anchor named
    // here isn't the one it hits. The number printed is the page's number in the undamaged stream.
    const std::size_t at = anchor(pieces, d.page);
    std::string out = " " + (at == pieces.size() ? std::string("(the end)") : std::to_string(pieces[at].page));
    switch (d.kind) {
        case OggDamage::kFlip:
        case OggDamage::kCut:
            if (at < pieces.size()) {
                out += " at byte " + std::to_string(static_cast<std::uint16_t>(d.offset) % pieces[at].bytes.size());
            }
            break;
        case OggDamage::kLosePages:
            out += " and on, " + std::to_string(1 + d.length % kLostPages) + " pages";
            break;
        case OggDamage::kGarbage:
            out += ", " + std::to_string(1 + d.length % kInsertBytes) + " bytes" + ((d.extra & 1) ? " with page headers" : "");
            break;
        case OggDamage::kDuplicate:
            out += ", " + std::to_string(1 + d.length % kDuplicateReach) + " pages after it";
            break;
        case OggDamage::kKinds:
            break;
    }
    return out;
}

// Whether libogg, meeting a capture pattern at p, waits for the rest of a
// page that would end past the file's end: its header, lacing values and
// body as they claim to be.
bool waits_at(const std::vector<std::uint8_t>& b, std::size_t p) {
    if (p + 27 > b.size()) {
        return true;
    }
    const std::size_t header = 27 + std::size_t{b[p + 26]};
    if (p + header > b.size()) {
        return true;
    }
    std::size_t body = 0;
    for (std::size_t i = 27; i < header; ++i) {
        body += b[p + i];
    }
    // A page that ends exactly at the file's end is complete and isn't waited for. With lacing
    // values 255 and 10 at p = 1000, the header takes 29 bytes and the body 265, ending at 1294: a
    // file of 1293 bytes waits, one of 1294 does not.
    return p + header + body > b.size();
}

// The first capture pattern outside the intact pages where libogg waits
// for ever; kGarbage when none.
std::size_t sync_stop(const DamagedOgg& file) {
    static const std::uint8_t kCapture[] = {'O', 'g', 'g', 'S'};
    std::size_t offset = 0;
    for (const OggPiece& piece : file.pieces) {
        const std::size_t at = offset;
        offset += piece.bytes.size();
        // An intact page is read whole, so a capture pattern that happens to lie in its body isn't
        // taken for the start of a page.
        if (piece.intact) {
            continue;
        }
        for (auto it = piece.bytes.begin();
             (it = std::search(it, piece.bytes.end(), std::begin(kCapture), std::end(kCapture))) != piece.bytes.end();
             ++it) {
            // The place in the whole file, since the page claimed there may run on over the pieces
            // that follow.
            const std::size_t p = at + static_cast<std::size_t>(it - piece.bytes.begin());
            if (waits_at(file.bytes, p)) {
                return p;
            }
        }
    }
    return OggPiece::kGarbage;
}

// Each page's bytes are copied, so damage leaves the shared stream as it was.
std::vector<OggPiece> undamaged_pieces(const OggStream& s) {
    std::vector<OggPiece> pieces;
    for (std::size_t p = 0; p < s.pages.size(); ++p) {
        const auto begin = s.fixture.bytes.begin() + static_cast<long>(s.pages[p].offset);
        pieces.push_back({p, true, std::vector<std::uint8_t>(begin, begin + static_cast<long>(s.pages[p].bytes))});
    }
    return pieces;
}

}  // namespace

const std::vector<OggStream>& ogg_streams() {
    // Encoded once, at the first call; the reference returned stays valid for the rest of the
    // program.
    static const std::vector<OggStream> all = [] {
        const Shape shapes[] = {
            {"ogg_stereo8_1152_tags", 8, 2, 1152, 40, 500, true, true, {6}},
            {"ogg_mono8_192", 8, 1, 192, 300, 0, true, false, {20, 21}},
            {"ogg_mono16_1024_unstated", 16, 1, 1024, 48, 300, false, false, {}},
            {"ogg_mono24_576_unstated_tags", 24, 1, 576, 40, 0, false, true, {3}},
            {"ogg_stereo16_16384_spanning", 16, 2, 16384, 6, 5000, true, false, {}},
            {"ogg_six12_576_tags", 12, 6, 576, 32, 100, true, true, {}},
        };
        std::vector<OggStream> out;
        for (const Shape& s : shapes) {
            out.push_back(make(s));
        }
        return out;
    }();
    return all;
}

DamagedOgg damaged_ogg(const OggStream& s, const std::vector<OggDamage>& damage) {
    std::vector<OggPiece> pieces = undamaged_pieces(s);
    for (const OggDamage& d : damage) {
        apply(s, pieces, d);
    }
    DamagedOgg out;
    std::size_t next = 0;  // past the latest page so far
    for (OggPiece& p : pieces) {
        // By content: a change undone by a later one leaves the page intact, as it is.
        if (p.page != OggPiece::kGarbage) {
            // Replaces the flag that apply left.
            const auto begin = s.fixture.bytes.begin() + static_cast<long>(s.pages[p.page].offset);
            p.intact = p.bytes.size() == s.pages[p.page].bytes && std::equal(p.bytes.begin(), p.bytes.end(), begin);
        }
        out.bytes.insert(out.bytes.end(), p.bytes.begin(), p.bytes.end());
        if (p.page != OggPiece::kGarbage) {
            // Pages 2, 3, 4, 3 set copies: next is 5 when the second 3 comes. Lost pages only
            // raise next further and don't set it. A damaged copy counts as well as an intact one.
            out.copies = out.copies || p.page < next;
            next = std::max(next, p.page + 1);
        }
    }
    out.pieces = std::move(pieces);
    // Reads the bytes, the pieces and their intact flags, so it comes after all three are final.
    out.sync_stop = sync_stop(out);
    return out;
}

// Follows libogg's way of joining packets: a page whose checksum fails is skipped whole, and a
// packet counts only when its parts come from consecutive pages. Frames are listed in the order
// they complete, so with copied pages one may appear twice or out of order.
std::vector<std::size_t> frames_had(const OggStream& s, const DamagedOgg& file, bool past_stop) {
    const std::size_t stop = past_stop ? OggPiece::kGarbage : file.sync_stop;
    std::vector<std::size_t> had;
    // One before the first page of frames, so that page counts as in sequence.
    std::size_t previous = OggStream::kFirstAudioPage - 1;
    bool partial = false;  // a packet begun and not ended
    std::size_t partial_frame = 0;
    std::size_t offset = 0;
    for (const OggPiece& piece : file.pieces) {
        const std::size_t at = offset;
        offset += piece.bytes.size();
        if (!piece.intact || piece.page < OggStream::kFirstAudioPage || at >= stop) {
            continue;
        }
        if (piece.page != previous + 1) {
            partial = false;  // out of sequence: libogg drops what it held of a packet
        }
        previous = piece.page;
        for (const PacketPart& part : s.parts[piece.page]) {
            if (part.begins) {
                partial = true;
                partial_frame = part.frame;
            } else if (!partial || partial_frame != part.frame) {
                partial = false;
                continue;
            }
            if (part.ends) {
                had.push_back(part.frame);
                partial = false;
            }
        }
    }
    return had;
}

OggTimeline ogg_timeline(const OggStream& s, const DamagedOgg& file, bool past_stop) {
    OggTimeline t;
    std::uint64_t end = 0;
    for (const std::size_t k : frames_had(s, file, past_stop)) {
        const std::uint64_t first = s.first_sample(k);
        if (first < end) {
            continue;  // behind what was delivered: a copy
        }
        // Whether the frame's position can be believed, so that the gap before it is filled with
        // silence. A stated total vouches for a frame that ends within it; without one, the gap
        // must be short enough.
        const bool proven = s.stated_total != 0 ? first + s.samples(k) <= s.stated_total
                                                : first - end <= kProvenGapSeconds * s.sample_rate;
        if (proven) {
            t.bytes.insert(t.bytes.end(), static_cast<std::size_t>(first - end) * s.sample_bytes, s.silence_byte);
        }
        t.bytes.insert(t.bytes.end(), s.frame_pcm[k].begin(), s.frame_pcm[k].end());
        end = first + s.samples(k);
    }
    // Taken before the padding below, so silence at the end is allowed but not demanded.
    t.required_samples = t.bytes.size() / s.sample_bytes;
    // Pads a tail of at most one block. With 45428 samples stated in blocks of 1152, losing the
    // last frame leaves 44928 and 500 silent samples are added. Losing the last two leaves 1652
    // short, more than a block, and nothing is added.
    if (s.stated_total > t.required_samples && s.stated_total - t.required_samples <= s.block) {
        t.bytes.insert(t.bytes.end(), static_cast<std::size_t>(s.stated_total - t.required_samples) * s.sample_bytes,
                       s.silence_byte);
    }
    return t;
}

std::uint64_t ogg_total_to_report(const OggStream& s, const DamagedOgg& file) {
    if (s.stated_total != 0) {
        return s.stated_total;
    }
    std::uint64_t total = 0;
    for (const OggPiece& p : file.pieces) {
        // The last such page in file order decides, not the greatest position, so an early page
        // copied to the end sets the total. A page on which no packet ends has no granule position
        // and is passed over. The intact test comes first because garbage has no entry in pages.
        if (p.intact && s.pages[p.page].granule != kOggNoGranule) {
            total = s.pages[p.page].granule;
        }
    }
    return total;
}

namespace {


// Wording for fault messages only. A frame is recognised by its first 64 bytes at most, so audio
// from the middle of a frame is usually called other audio.
std::string what_came(const OggStream& s, const std::uint8_t* got, std::size_t n) {
    if (std::all_of(got, got + n, [&](std::uint8_t b) { return b == s.silence_byte; })) {
        return "silence";
    }
    const std::size_t m = std::min<std::size_t>(n, 64);
    for (std::size_t k = 0; k < s.frames(); ++k) {
        if (s.frame_pcm[k].size() >= m && std::memcmp(s.frame_pcm[k].data(), got, m) == 0) {
            return "frame " + std::to_string(k) + "'s audio";
        }
    }
    return "other audio";
}

// The place of frame k (the damaged end's past the last) from the run's
// start on, in bytes of the run: [begin, end).
struct Place {
    std::size_t frame = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};

Place place_at(const OggStream& s, std::uint64_t start, std::size_t byte) {
    const std::uint64_t sample = start + byte / s.sample_bytes;
    // Samples past the end belong to the last frame's place, which has no end of its own; callers
    // cut it to the bytes they hold.
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(sample / s.block), s.frames() - 1);
    // A run may start inside a frame. With blocks of 192, one byte per sample and a start at 100,
    // byte 0 lies in frame 0's place [0, 92) and byte 92 in frame 1's, [92, 284).
    const std::uint64_t first = std::max(start, s.first_sample(k));
    const std::uint64_t last = k + 1 < s.frames() ? s.first_sample(k + 1) : ~std::uint64_t{0} / 2;
    return {k, static_cast<std::size_t>((first - start) * s.sample_bytes),
            static_cast<std::size_t>(std::min<std::uint64_t>((last - start) * s.sample_bytes, ~std::size_t{0} / 2))};
}

// Whether got holds frame k's own audio over [at, end) of a run from start.
bool own_audio(const OggStream& s, std::uint64_t start, const std::vector<std::uint8_t>& got, std::size_t k,
               std::size_t at, std::size_t end) {
    const std::uint64_t first = s.first_sample(k);
    const std::size_t from = static_cast<std::size_t>((start + at / s.sample_bytes - first) * s.sample_bytes);
    const std::vector<std::uint8_t>& pcm = s.frame_pcm[k];
    // The length is tested first, so the comparison doesn't read past the frame's audio, as it
    // would for a run that goes on beyond a short last frame.
    return from + (end - at) <= pcm.size() &&
           std::equal(got.begin() + static_cast<long>(at), got.begin() + static_cast<long>(end),
                      pcm.begin() + static_cast<long>(from));
}

// The first byte of got that differs from want; loose: a frame's place may
// also hold silence throughout, or its own audio.
std::size_t first_difference(const OggStream& s, std::uint64_t start, const std::vector<std::uint8_t>& got,
                             const std::vector<std::uint8_t>& want, bool loose) {
    const std::size_t common = std::min(got.size(), want.size());
    std::size_t at = 0;
    // Judges one frame's place at a time. In a loose check the whole place must be silence or the
    // frame's own audio; a mixture of the two is a difference. The result is common when no place
    // differs, so the caller still has to compare the lengths.
    while (at < common) {
        const Place place = place_at(s, start, at);
        const std::size_t end = std::min(place.end, common);
        const bool same = std::equal(got.begin() + static_cast<long>(at), got.begin() + static_cast<long>(end),
                                     want.begin() + static_cast<long>(at));
        const bool silent = loose && std::all_of(got.begin() + static_cast<long>(at), got.begin() + static_cast<long>(end),
                                                 [&](std::uint8_t b) { return b == s.silence_byte; });
        if (!same && !silent && !(loose && own_audio(s, start, got, place.frame, at, end))) {
            return static_cast<std::size_t>(
                std::mismatch(got.begin() + static_cast<long>(at), got.begin() + static_cast<long>(end),
                              want.begin() + static_cast<long>(at)).first - got.begin());
        }
        at = end;
    }
    return common;
}

std::string check_ogg_run(const OggStream& s, const OggTimeline& t, const Run& run, bool loose) {
    // A start past the timeline's end leaves nothing wanted, so whatever such a run delivered is
    // reported as too much.
    const std::size_t from = std::min(t.bytes.size(), static_cast<std::size_t>(run.start) * s.sample_bytes);
    const std::vector<std::uint8_t> want(t.bytes.begin() + static_cast<long>(from), t.bytes.end());
    const std::size_t at = first_difference(s, run.start, run.got, want, loose);
    const std::uint64_t sample = run.start + at / s.sample_bytes;
    if (at < std::min(run.got.size(), want.size())) {
        const Place place = place_at(s, run.start, at);
        const std::size_t end = std::min({place.end, run.got.size(), want.size()});
        return run.name + ": at sample " + std::to_string(sample) + " came " +
               what_came(s, run.got.data() + at, end - at) + " where " +
               what_came(s, want.data() + at, end - at) + " of frame " + std::to_string(place.frame) + "'s place belongs";
    }
    if (run.got.size() > want.size()) {
        return run.name + ": " + std::to_string((run.got.size() - want.size()) / s.sample_bytes) + " samples of " +
               what_came(s, run.got.data() + want.size(), run.got.size() - want.size()) +
               " came past the end of the timeline at sample " + std::to_string(sample);
    }
    const std::uint64_t required = t.required_samples > run.start ? t.required_samples - run.start : 0;
    // Only a run that ended by itself can be too short. With 44928 samples required and 45428 on
    // the timeline, a delivery may stop anywhere between the two. A loose run may end earlier.
    if (run.ended && !loose && run.got.size() < required * s.sample_bytes) {
        return run.name + ": the delivery ended at sample " + std::to_string(sample) + ", before the end of the last " +
               "frame had at " + std::to_string(t.required_samples);
    }
    return "";
}

std::string packet_fault(const OggStream& s, const fixture::Play& play) {
    for (std::size_t i = 0; i < play.packets.size(); ++i) {
        const std::size_t n = play.packets[i].size();
        if (n == 0 || n > std::size_t{s.block} * s.sample_bytes || n % s.sample_bytes != 0) {
            return "packet " + std::to_string(i) + " holds " + std::to_string(n) + " bytes; a packet holds 1 to " +
                   std::to_string(s.block) + " samples of " + std::to_string(s.sample_bytes) + " bytes";
        }
    }
    return "";
}

std::string open_fault(const OggStream& s, const DamagedOgg& file, const fixture::Play& play) {
    // A cut early in the audio can leave a file this short, and then neither the open nor the
    // reported total is judged.
    if (file.bytes.size() <= kProbeBytes) {
        return "";  // too short for the probe: only the contract's checks
    }
    if (!play.recognised || play.header_result < 0 || !play.stream_made) {
        return "the open failed (result " + std::to_string(play.header_result) + ") though the header pages are intact";
    }
    const std::uint64_t want = ogg_total_to_report(s, file);
    const std::uint64_t got = total_of_duration(s.sample_rate, play.duration);
    if (got != want) {
        return "the open reported " + std::to_string(got) + " samples; the " +
               (s.stated_total != 0 ? "stated total" : "last intact page's granule position") + " is " +
               std::to_string(want);
    }
    return "";
}

}  // namespace

std::string fault_in_damaged_ogg_play(const OggStream& s, const DamagedOgg& file,
                                      const std::vector<std::uint64_t>& seek_samples, const fixture::Play& play) {
    // All three checks are made before the loop starts; their order decides which fault is
    // reported when there are several.
    for (const std::string& fault : {fixture::fault_in(play), open_fault(s, file, play), packet_fault(s, play)}) {
        if (!fault.empty()) {
            return fault;
        }
    }
    if (!play.stream_made) {
        return "";
    }
    const OggTimeline t = ogg_timeline(s, file);
    // Differs from t only when the file has a sync stop: it also counts the intact pages after
    // that place.
    const OggTimeline past_stop = ogg_timeline(s, file, true);
    const std::vector<Run> runs = runs_of_play(play, seek_samples, total_of_duration(s.sample_rate, play.duration), 0);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // A copy may be landed on by any search (the one for a zeroed frame
        // too), and a seek's landing past where libogg waits for ever plays
        // on, over the frames after that place.
        const bool stopped = i > 0 && file.sync_stop != OggPiece::kGarbage;
        const std::string fault = check_ogg_run(s, stopped ? past_stop : t, runs[i], file.copies || stopped);
        if (!fault.empty()) {
            return fault;
        }
    }
    return "";
}

std::string describe_ogg(const OggStream& s, const Recipe& recipe) {
    std::vector<OggPiece> pieces = undamaged_pieces(s);
    std::string out = s.name;
    for (const OggDamage& d : recipe.ogg_damage) {
        out += "; ";
        out += name_of(d.kind);
        // Has to come before apply, since the anchor and the page's size are described as the
        // operation finds them.
        out += text_of(pieces, d);
        apply(s, pieces, d);
    }
    return out;
}

}  // namespace damage
