/*
 * Hands the probe the first bytes of made-up and encoded files and checks its score. The tables
 * give the bytes and the count separately, because the score depends on both; probe_of pads the
 * bytes and makes the call. The scores expected are 100 for a FLAC marker or an Ogg mapping
 * header, 1 for bare frames or for a tag whose end or follower lies past the count, and 0
 * otherwise. Where a header field is altered, its checksum is usually stamped again, so that the
 * field itself has to cause the refusal.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/probe.h"
#include "tests/support/fixture_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

int probe_of(Bytes head, std::int32_t count) {
    // Pads up to the count, so that the probe may read that far; a head longer than the count
    // keeps its length, and the probe learns of the smaller count. The count must not be negative
    // here: the cast would turn it into an enormous size.
    head.resize(std::max<std::size_t>(head.size(), static_cast<std::size_t>(count)), 0);
    HostProbeData probe{};
    probe.buf = head.data();
    probe.buf_size = count;
    return flac_decore_probe(&probe);
}

struct ProbeCase {
    const char* what;
    Bytes head;          // the first bytes; zeros follow
    std::int32_t count;  // the byte count given to the probe
    int score;
};

TEST(Probe, ScoresByMarkerAndCount) {
    // 1024 is the largest count refused and 1025 the smallest accepted, even with the marker in
    // place.
    const ProbeCase cases[] = {
        {"marker, 1025 bytes", text("fLaC"), 1025, 100},
        {"marker, 2048 bytes", text("fLaC"), 2048, 100},
        {"marker, exactly 1024 bytes", text("fLaC"), 1024, 0},
        {"marker, 4 bytes", text("fLaC"), 4, 0},
        {"upper case L differs", text("FLAC"), 2048, 0},
        {"lower case c differs", text("fLac"), 2048, 0},
        {"one byte off", text("fLaD"), 2048, 0},
        {"marker one byte late", text(" fLaC"), 2048, 0},
        {"an Ogg page", text("OggS"), 2048, 0},
    };
    for (const ProbeCase& c : cases) {
        EXPECT_EQ(probe_of(c.head, c.count), c.score) << c.what;
    }
}

// An ID3v2 header with these version, flags and size bytes.
Bytes id3_header(std::uint8_t major, std::uint8_t revision, std::uint8_t flags, std::uint32_t size_bytes) {
    // The size goes in as four plain bytes, highest first, and is not packed into seven bits a
    // byte, so that a case can set a top bit that a valid size may not have.
    return {'I', 'D', '3', major, revision, flags, static_cast<std::uint8_t>(size_bytes >> 24),
            static_cast<std::uint8_t>(size_bytes >> 16), static_cast<std::uint8_t>(size_bytes >> 8),
            static_cast<std::uint8_t>(size_bytes)};
}

TEST(Probe, SeesTheMarkerBehindId3v2Tags) {
    using fixture::id3v2_tag;
    using fixture::joined;
    const Bytes flac = text("fLaC");
    const Bytes mp3 = {0xFF, 0xFB, 0x90, 0x64, 0x00};
    // A tag of 2,044 bytes leaves room for just the marker in 2,048 bytes; one
    // of 2,040 leaves 8 bytes, too few for a further tag's header.
    const Bytes exact = id3v2_tag(3, 2044 - 10);
    // The 8 bytes left can still show how a further tag begins: "ID3" there leaves the question
    // open and scores 1, while "abcdef" settles it and scores 0.
    const Bytes short_of_a_header = id3v2_tag(3, 2040 - 10);
    // The footer flag moves the place where the marker is looked for by 10 bytes. A v2.4 tag with
    // 100 bytes of body ends at 110; with the flag set but no footer there, the search goes on at
    // 120, past the marker. In v2.3 the same bit must not move it. With a count of 2,047 the
    // marker at 2,044 lacks its last byte, so the answer is 1 and not 100.
    const ProbeCase cases[] = {
        {"v2.2 tag", joined(id3v2_tag(2, 100), flac), 2048, 100},
        {"v2.3 tag", joined(id3v2_tag(3, 100), flac), 2048, 100},
        {"v2.4 tag", joined(id3v2_tag(4, 100), flac), 2048, 100},
        {"v2.4 tag with a footer", joined(id3v2_tag(4, 100, true), flac), 2048, 100},
        {"v2.4 footer flag without the footer",
         [&] { Bytes t = joined(id3v2_tag(4, 100), flac); t[5] = 0x10; return t; }(), 2048, 0},
        {"v2.3 with the footer bit: no footer in v2.3",
         [&] { Bytes t = joined(id3v2_tag(3, 100), flac); t[5] = 0x10; return t; }(), 2048, 100},
        {"empty tag", joined(id3v2_tag(4, 0), flac), 2048, 100},
        {"two tags in a row", joined(joined(id3v2_tag(3, 300), id3v2_tag(4, 200, true)), flac), 2048, 100},
        {"marker as the buffer's last 4 bytes", joined(exact, flac), 2048, 100},
        {"marker cut by the buffer's end", joined(exact, flac), 2047, 1},
        {"a tag of 100 KiB", joined(id3v2_tag(3, 100 * 1024), flac), 2048, 1},
        {"a tag of 100 KiB before MP3 data", joined(id3v2_tag(3, 100 * 1024), mp3), 2048, 1},
        {"a whole tag before MP3 data", joined(id3v2_tag(3, 100), mp3), 2048, 0},
        {"a second tag's header cut by the end", joined(short_of_a_header, text("ID3\x04")), 2048, 1},
        {"a tag, then neither tag nor marker in the last bytes", joined(short_of_a_header, text("abcdef")), 2048, 0},
        {"a tag of 1,024 bytes or fewer", joined(id3v2_tag(3, 100), flac), 1024, 0},
        {"lower case id3", [&] { Bytes t = joined(id3v2_tag(3, 100), flac); t[0] = 'i'; return t; }(), 2048, 0},
    };
    for (const ProbeCase& c : cases) {
        EXPECT_EQ(probe_of(c.head, c.count), c.score) << c.what;
    }
}

TEST(Probe, RefusesWhatIsNoId3v2Header) {
    struct Case {
        const char* what;
        Bytes header;
        int score;
    };
    // The low seven bits of the size bytes still add up to 100 in the last four cases (0xE4
    // without its top bit is 0x64). A probe that merely masked the top bits off would find the
    // marker at 110 and score 100, so the 0 shows that such a size is refused.
    const Case cases[] = {
        {"sound header, as a baseline", id3_header(3, 0, 0, 100), 100},
        {"major version 0", id3_header(0, 0, 0, 100), 0},
        {"major version 1", id3_header(1, 0, 0, 100), 0},
        {"major version 5", id3_header(5, 0, 0, 100), 0},
        {"major version 0xFF", id3_header(0xFF, 0, 0, 100), 0},
        {"revision 0xFF", id3_header(4, 0xFF, 0, 100), 0},
        // 100 written with a top bit set in each size byte in turn.
        {"unsynchsafe first size byte", id3_header(3, 0, 0, 0x80000064), 0},
        {"unsynchsafe second size byte", id3_header(3, 0, 0, 0x00800064), 0},
        {"unsynchsafe third size byte", id3_header(3, 0, 0, 0x00008064), 0},
        {"unsynchsafe last size byte", id3_header(3, 0, 0, 0x000000E4), 0},
    };
    for (const Case& c : cases) {
        // The body is the 100 bytes that the baseline's size states, so the version, revision or
        // size is what separates a refused case from the baseline.
        Bytes head = fixture::joined(fixture::joined(c.header, Bytes(100, 0)), text("fLaC"));
        EXPECT_EQ(probe_of(head, 2048), c.score) << c.what;
    }
}

TEST(Probe, SmallOrNegativeCountsDoNotTouchTheBuffer) {
    // The probe is called directly, as probe_of cannot take a negative count. The lowest 32-bit
    // value is written as a difference because 2147483648 does not fit an int.
    for (std::int32_t count : {0, -1, -2147483647 - 1, 1, 1024}) {
        HostProbeData probe{};
        probe.buf = nullptr;  // reading it would crash
        probe.buf_size = count;
        EXPECT_EQ(flac_decore_probe(&probe), 0) << count;
    }
}

// A copy of bytes with the byte at offset changed by f and the frame
// header [start, crc_at) stamped with its CRC-8 again.
template <typename F>
Bytes restamped(Bytes bytes, std::size_t offset, std::size_t start, std::size_t crc_at, F f) {
    bytes[offset] = f(bytes[offset]);
    // Without this the altered header would fail its CRC-8, and a case could pass without the
    // altered field being looked at.
    fixture::restamp_frame_header_crc8(bytes, start, crc_at);
    return bytes;
}

TEST(Probe, ScoresFramesWithNoMarkerOnlyWhenTheirHeadersHold) {
    // 192-sample frames end well within the probe's bytes; 4,096-sample ones
    // run past them. Both states their block size and rate by code, so a
    // header is sync and codes, a 1-byte number and the CRC-8.
    const fixture::Fixture small = fixture::make(fixture::shaped(8, 1, 192, 192 * 40));
    const fixture::Fixture large = fixture::make(fixture::shaped(16, 2, 4096, 4096 * 4));
    const Bytes frames = fixture::frames_only(small);
    // The distance between the first two frames is also where the second header starts in the
    // bytes, since the metadata in front is gone.
    const std::size_t second = small.frame_offsets[1] - small.frame_offsets[0];
    // Even at the smallest accepted count, 1025, the second header must have its 16 bytes of room,
    // or the cases that break it would score 1 for want of bytes.
    ASSERT_LT(second + 16, 1025u);
    // Verbatim frames store their samples uncompressed: 1,152 samples of 8 bits take at least
    // 1,152 bytes, which puts the second header past byte 1,024.
    const fixture::Fixture verbatim = fixture::make_verbatim(fixture::shaped(8, 1, 1152, 1152 * 4));
    const Bytes long_frames = fixture::frames_only(verbatim);
    const std::int32_t long_end = static_cast<std::int32_t>(verbatim.frame_offsets[1] - verbatim.frame_offsets[0]);
    ASSERT_GT(long_end, 1024);
    Bytes long_broken = long_frames;
    // Byte 2 of a header holds the block size code in its high half and the rate code in its low
    // half. Flipping a bit here without a new CRC-8 breaks the second header and leaves the first
    // whole.
    long_broken[static_cast<std::size_t>(long_end) + 2] ^= 0x10;
    const auto set = [](std::uint8_t bits) { return [bits](std::uint8_t b) { return static_cast<std::uint8_t>(b | bits); }; };
    // Keeps the block size code and puts in rate code 10, which is 48 kHz. The second header is
    // then valid alone but disagrees with the first.
    const auto rate_48000 = [](std::uint8_t b) { return static_cast<std::uint8_t>((b & 0xF0) | 10); };
    // The offsets follow the 6-byte header: 0 and 1 the sync code with its reserved bit, 2 the
    // block size and rate codes, 3 the channels and depth with another reserved bit, 4 the frame
    // number, 5 the CRC-8. Clearing the high half of byte 2 gives block size code 0, which is
    // reserved. Intact frames score 1, far below the marker's 100.
    const ProbeCase cases[] = {
        {"frames, the second header within the bytes", frames, 2048, 1},
        {"frames, exactly 1,024 bytes", frames, 1024, 0},
        {"frames running past the bytes", fixture::frames_only(large), 2048, 1},
        {"a frame cut out of a longer stream", fixture::frames_only(small, 5), 2048, 1},
        {"the first header's CRC-8 wrong", [&] { Bytes b = frames; b[5] ^= 1; return b; }(), 2048, 0},
        {"the sync code's reserved bit set", restamped(frames, 1, 0, 5, set(0x02)), 2048, 0},
        {"the header's reserved bit set", restamped(frames, 3, 0, 5, set(0x01)), 2048, 0},
        {"a reserved block size code", restamped(frames, 2, 0, 5, [](std::uint8_t b) { return static_cast<std::uint8_t>(b & 0x0F); }), 2048, 0},
        {"the second header's CRC-8 wrong", [&] { Bytes b = frames; b[second + 5] ^= 1; return b; }(), 2048, 0},
        {"the second header of another rate", restamped(frames, second + 2, second, second + 5, rate_48000), 2048, 0},
        // A first frame that ends past 1,024 bytes: its follower is looked
        // at only when a whole header's room (16 bytes) is left after it.
        {"a long first frame, the second header broken", long_broken, long_end + 16, 0},
        {"a long first frame, the second header broken but cut by the end", long_broken, long_end + 15, 1},
        {"a long first frame, the second header whole", long_frames, long_end + 16, 1},
    };
    for (const ProbeCase& c : cases) {
        EXPECT_EQ(probe_of(c.head, c.count), c.score) << c.what;
    }
}

}  // namespace

namespace {

// An Ogg page of logical stream serial holding these whole packets, its
// CRC holding.
Bytes ogg_page(std::uint8_t flags, std::uint32_t serial, const std::vector<Bytes>& packets) {
    // These 14 bytes are the capture pattern, version 0, the flags and a granule position of 0.
    // The serial follows at 14, lowest byte first, then 8 zero bytes, the segment count at 26 and
    // the lacing values from 27.
    Bytes page = {'O', 'g', 'g', 'S', 0, flags, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        page.push_back(static_cast<std::uint8_t>(serial >> (8 * i)));
    }
    page.insert(page.end(), 8, 0);  // sequence number, CRC
    Bytes lacing;
    Bytes body;
    for (const Bytes& p : packets) {
        std::size_t n = p.size();
        // A packet ends at the first lacing value below 255, so one whose length is a multiple of
        // 255 needs a closing 0: 255 bytes give 255, 0, and 2,051 bytes give eight times 255 and
        // then 11.
        for (; n >= 255; n -= 255) {
            lacing.push_back(255);
        }
        lacing.push_back(static_cast<std::uint8_t>(n));
        body.insert(body.end(), p.begin(), p.end());
    }
    // The count is a single byte, so the packets together may take at most 255 segments; nothing
    // here checks it.
    page.push_back(static_cast<std::uint8_t>(lacing.size()));
    page.insert(page.end(), lacing.begin(), lacing.end());
    page.insert(page.end(), body.begin(), body.end());
    // Has to come last, as the CRC covers the whole page, the lacing values and the body included.
    fixture::restamp_ogg_page_crc(page, 0, page.size());
    return page;
}

Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Probe, OggScoresForFlacsFirstPageAlone) {
    const Bytes flac = fixture::make_ogg(fixture::shaped(16, 2, 1152, 20000)).bytes;
    // The page is 27 bytes of header, 1 lacing value and a packet of 51 bytes, which makes 79; the
    // packet therefore starts at 28.
    const Bytes flac_head(flac.begin(), flac.begin() + 79);  // the mapping header's page
    ASSERT_EQ(fixture::ogg_pages(flac)[0].bytes, 79u);
    Bytes bad_version = flac_head;
    // The major version of the mapping comes after the packet's first byte and the four letters
    // "FLAC", so at 5 within the packet. The new CRC leaves the version as the reason for the
    // refusal.
    bad_version[28 + 5] = 2;
    fixture::restamp_ogg_page_crc(bad_version, 0, 79);
    Bytes not_first = flac_head;
    // Byte 5 holds the flags; clearing them takes away the mark of a stream's first page, which is
    // the 2 passed to ogg_page below.
    not_first[5] = 0;
    fixture::restamp_ogg_page_crc(not_first, 0, 79);
    Bytes crc_fails = flac_head;
    // The CRC is left as it was on purpose, so that the page no longer matches it.
    crc_fails[60] ^= 1;
    // Both foreign headers have the length of real ones, 7 + 23 = 30 bytes for Vorbis and 8 + 11 =
    // 19 for Opus, on pages whose CRC holds, so the codec's signature has to decide.
    const Bytes vorbis = ogg_page(2, 7, {joined(text("\x01vorbis"), Bytes(23, 1))});
    const Bytes opus = ogg_page(2, 7, {joined(text("OpusHead"), Bytes(11, 1))});
    const Bytes mapping(flac_head.begin() + 28, flac_head.end());
    // With 2,000 more bytes the packet has 2,051, and its page 27 + 9 + 2,051 = 2,087, more than
    // the 2,048 given: a page that is not there whole scores 0, not the 1 of an overlong tag. The
    // FLAC page behind the Vorbis page scores 0 because the first page alone counts. The packet
    // cut to 40 bytes sits on an otherwise valid page, so its length is what fails.
    const ProbeCase cases[] = {
        {"Ogg FLAC, as libFLAC writes it", flac, 2048, 100},
        {"Ogg FLAC's first page alone", flac_head, 1025, 100},
        {"Ogg FLAC, its first page longer than the buffer", ogg_page(2, 1, {joined(mapping, Bytes(2000, 0))}), 2048, 0},
        {"Ogg Vorbis", vorbis, 2048, 0},
        {"Ogg Opus", opus, 2048, 0},
        {"Ogg FLAC second, after a Vorbis stream's first page", joined(vorbis, flac_head), 2048, 0},
        {"mapping version 2", bad_version, 2048, 0},
        {"a page that begins no stream", not_first, 2048, 0},
        {"a page whose CRC fails", crc_fails, 2048, 0},
        {"the mapping header with a second packet on its page", ogg_page(2, 1, {mapping, text("x")}), 2048, 100},
        {"the mapping header cut short", ogg_page(2, 1, {Bytes(mapping.begin(), mapping.begin() + 40)}), 2048, 0},
    };
    for (const ProbeCase& c : cases) {
        EXPECT_EQ(probe_of(c.head, c.count), c.score) << c.what;
    }
}

}  // namespace
