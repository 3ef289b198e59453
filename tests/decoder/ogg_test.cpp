// Ogg FLAC through the decoder, opened as the host opens a file in memory:
// the same packets, parameters, tags and seeks as the same audio in native
// FLAC, the length of a stream that states none, and damage by pages. The
// streams are written by libFLAC's own Ogg encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "decoder/decore_decoder.h"
#include "standin/ctformat/standin_format.h"
#include "tests/support/fixture_encoder.h"
#include "tests/support/open_file.h"

namespace {

struct Shape {
    unsigned bits, channels, blocksize;
    std::uint64_t samples;
    bool total;
};

constexpr Shape kShapes[] = {
    {16, 2, 4096, 44100, true},  {16, 2, 4096, 44100, false}, {8, 1, 1024, 9000, true},
    {24, 2, 1152, 20000, false}, {16, 6, 576, 9000, true},    {20, 3, 2048, 15000, true},
    {32, 2, 4608, 30000, false}, {12, 1, 192, 5000, true},    {16, 1, 16384, 70000, true},
};

std::string name_of(const Shape& s) {
    return std::to_string(s.bits) + " bits, " + std::to_string(s.channels) + " channels, blocks of " +
           std::to_string(s.blocksize) + (s.total ? ", total stated" : ", no total");
}

fixture::Fixture ogg_of(const Shape& s) {
    return fixture::make_ogg(fixture::shaped(s.bits, s.channels, s.blocksize, s.samples, s.total));
}

std::vector<std::uint8_t> packed(const fixture::Fixture& f, std::uint64_t from = 0) {
    const std::size_t at = static_cast<std::size_t>(from) * f.shape.channels;
    return fixture::packed_pcm(f.pcm.data() + at, f.pcm.size() - at, f.shape.bits);
}

TEST(OggDecode, SamePacketsAndParametersAsNativeFlac) {
    for (const Shape& s : kShapes) {
        const fixture::Fixture ogg = ogg_of(s);
        const fixture::Fixture native = fixture::make(fixture::shaped(s.bits, s.channels, s.blocksize, s.samples, s.total));
        fixture::OpenFile a(ogg.bytes);
        fixture::OpenFile b(native.bytes);
        ASSERT_EQ(a.open(), 0) << name_of(s);
        ASSERT_EQ(b.open(), 0) << name_of(s);
        const DecoreDecoder::StreamParameters pa = a.decoder().parameters();
        const DecoreDecoder::StreamParameters pb = b.decoder().parameters();
        EXPECT_EQ(pa.sample_rate, pb.sample_rate) << name_of(s);
        EXPECT_EQ(pa.channels, pb.channels) << name_of(s);
        EXPECT_EQ(pa.bits_per_sample, pb.bits_per_sample) << name_of(s);
        EXPECT_EQ(pa.total_samples, s.samples) << name_of(s);
        EXPECT_EQ(pa.total_measured, !s.total) << name_of(s);
        EXPECT_EQ(a.ctx().duration, b.ctx().duration) << name_of(s);
        std::size_t packets_a = 0;
        std::size_t packets_b = 0;
        const std::vector<std::uint8_t> pcm = fixture::rest_of(a.decoder(), &packets_a);
        EXPECT_EQ(pcm, fixture::rest_of(b.decoder(), &packets_b)) << name_of(s);
        EXPECT_EQ(pcm, packed(ogg)) << name_of(s);
        EXPECT_EQ(packets_a, packets_b) << name_of(s);
        EXPECT_FALSE(a.decoder().next_packet());
    }
}

TEST(OggDecode, SeeksBeginAtTheTargetSample) {
    for (const Shape& s : kShapes) {
        const fixture::Fixture f = ogg_of(s);
        fixture::OpenFile file(f.bytes);
        ASSERT_EQ(file.open(), 0) << name_of(s);
        for (const std::uint64_t target : {s.samples / 2, s.samples - 1, std::uint64_t{0}, s.samples / 3 + 7,
                                           std::uint64_t{s.blocksize}, s.samples * 9 / 10}) {
            file.decoder().seek(target);
            ASSERT_TRUE(file.decoder().next_packet()) << name_of(s) << " at " << target;
            const std::vector<std::uint8_t> first = fixture::pcm_of(file.decoder());
            const std::vector<std::uint8_t> want = packed(f, target);
            ASSERT_LE(first.size(), want.size());
            EXPECT_TRUE(std::equal(first.begin(), first.end(), want.begin())) << name_of(s) << " at " << target;
        }
        file.decoder().seek(s.samples / 4);
        EXPECT_EQ(fixture::rest_of(file.decoder()), packed(f, s.samples / 4)) << name_of(s);
        // From the end, too.
        file.decoder().seek(1);
        EXPECT_EQ(fixture::rest_of(file.decoder()), packed(f, 1)) << name_of(s);
    }
}

}  // namespace

namespace {

// The samples libogg loses with page k of f: every frame with a byte on
// it, from the end of the last frame completed before it to the end of the
// last one that page holds a part of.
struct Lost {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

Lost lost_with_page(const fixture::Fixture& f, std::size_t k) {
    const std::vector<fixture::OggPageSpan> pages = fixture::ogg_pages(f.bytes);
    Lost lost;
    for (std::size_t i = 2; i < k; ++i) {
        if (pages[i].granule != ~std::uint64_t{0}) {
            lost.from = pages[i].granule;
        }
    }
    const fixture::OggPageSpan& page = pages[k];
    const bool completes = page.granule != ~std::uint64_t{0};
    lost.to = completes ? page.granule : lost.from;
    const std::size_t segments = f.bytes[page.offset + 26];
    if (f.bytes[page.offset + 27 + segments - 1] == 255) {
        lost.to += f.shape.blocksize;  // its last packet goes on to the next page
    }
    const std::uint64_t total = f.pcm.size() / f.shape.channels;
    lost.to = lost.to < total ? lost.to : total;
    return lost;
}

std::vector<std::uint8_t> packed_with_silence(const fixture::Fixture& f, const Lost& lost, std::uint64_t from = 0) {
    std::vector<std::int32_t> pcm = f.pcm;
    for (std::uint64_t i = lost.from * f.shape.channels; i < lost.to * f.shape.channels; ++i) {
        pcm[static_cast<std::size_t>(i)] = 0;
    }
    const std::size_t at = static_cast<std::size_t>(from) * f.shape.channels;
    return fixture::packed_pcm(pcm.data() + at, pcm.size() - at, f.shape.bits);
}

enum class Damage { kLostPage, kFlippedPageByte, kFlippedHeaderByte };

std::vector<std::uint8_t> damaged(const fixture::Fixture& f, std::size_t k, Damage damage) {
    const fixture::OggPageSpan page = fixture::ogg_pages(f.bytes)[k];
    std::vector<std::uint8_t> bytes = f.bytes;
    switch (damage) {
        case Damage::kLostPage:
            return fixture::without_page(bytes, k);
        case Damage::kFlippedPageByte:
            fixture::flip_byte(bytes, page.offset + page.bytes / 2);
            return bytes;
        case Damage::kFlippedHeaderByte:
            fixture::flip_byte(bytes, page.offset + 10);  // in the granule position
            return bytes;
    }
    return bytes;
}

TEST(OggDamage, APageLostOrDamagedIsSilenceUpToTheNextIntactFrame) {
    // Small frames, several to a page, and large ones that run over pages.
    const Shape shapes[] = {{8, 1, 1152, 40000, true}, {16, 2, 4096, 60000, true}, {16, 2, 1024, 40000, false}};
    const struct {
        const char* what;
        Damage damage;
    } kinds[] = {{"lost page", Damage::kLostPage},
                 {"flipped byte in a page", Damage::kFlippedPageByte},
                 {"flipped byte in a page header", Damage::kFlippedHeaderByte}};
    for (const Shape& s : shapes) {
        const fixture::Fixture f = ogg_of(s);
        const std::size_t pages = fixture::ogg_pages(f.bytes).size();
        for (const auto& kind : kinds) {
            for (const std::size_t k : {std::size_t{3}, pages / 2, pages - 2}) {
                const Lost lost = lost_with_page(f, k);
                fixture::OpenFile file(damaged(f, k, kind.damage));
                ASSERT_EQ(file.open(), 0) << name_of(s) << ", " << kind.what;
                testing::internal::CaptureStdout();
                const std::vector<std::uint8_t> pcm = fixture::rest_of(file.decoder());
                testing::internal::GetCapturedStdout();
                EXPECT_EQ(pcm, packed_with_silence(f, lost))
                    << name_of(s) << ", " << kind.what << " " << k << " of " << pages << ": samples " << lost.from
                    << " to " << lost.to;
            }
        }
    }
}

TEST(OggDamage, GarbageBetweenPagesIsPassedOver) {
    // Between pages and after the last one, which still gives the length of
    // a stream that states none; seeks land among it.
    for (const bool total : {true, false}) {
        const fixture::Fixture f = ogg_of({16, 2, 1152, 40000, total});
        const std::vector<fixture::OggPageSpan> pages = fixture::ogg_pages(f.bytes);
        std::vector<std::uint8_t> bytes = f.bytes;
        std::vector<std::uint8_t> garbage(3000);
        std::uint32_t noise = 7;
        for (std::uint8_t& b : garbage) {
            noise = noise * 1664525u + 1013904223u;
            b = static_cast<std::uint8_t>(noise >> 24);
        }
        const std::uint8_t capture[] = {'O', 'g', 'g', 'S', 0};  // of a page whose CRC fails
        std::copy(std::begin(capture), std::end(capture), garbage.begin() + 100);
        bytes.insert(bytes.end(), garbage.begin(), garbage.end());
        for (const std::size_t k : {pages.size() - 3, pages.size() / 2, std::size_t{4}}) {
            bytes.insert(bytes.begin() + static_cast<long>(pages[k].offset), garbage.begin(), garbage.end());
        }
        fixture::OpenFile file(bytes);
        ASSERT_EQ(file.open(), 0);
        EXPECT_EQ(file.decoder().parameters().total_samples, 40000u) << total;
        testing::internal::CaptureStdout();
        EXPECT_EQ(fixture::rest_of(file.decoder()), packed(f)) << total;
        for (const std::uint64_t target : {std::uint64_t{20000}, std::uint64_t{39000}, std::uint64_t{5000}}) {
            file.decoder().seek(target);
            EXPECT_EQ(fixture::rest_of(file.decoder()), packed(f, target)) << total << " at " << target;
        }
        testing::internal::GetCapturedStdout();
    }
}

TEST(OggDamage, ACutStreamDeliversItsIntactFramesAndALastFramesSilenceWhenATotalIsStated) {
    // As in native FLAC: the stated total proves the length of a damaged
    // last frame only; a stream cut earlier ends with its last intact frame.
    bool some_silence = false;
    for (const Shape& s : {Shape{16, 2, 1152, 40000, true}, Shape{16, 2, 1152, 40000, false},
                           Shape{16, 2, 4096, 40000, true}, Shape{16, 2, 4096, 33768, true}}) {
        const fixture::Fixture f = ogg_of(s);
        const std::vector<fixture::OggPageSpan> pages = fixture::ogg_pages(f.bytes);
        for (const std::size_t k : {pages.size() / 2, pages.size() - 1}) {
            const Lost lost = lost_with_page(f, k);
            fixture::OpenFile file(fixture::cut(f.bytes, pages[k].offset + pages[k].bytes / 2));
            ASSERT_EQ(file.open(), 0);
            testing::internal::CaptureStdout();
            const std::vector<std::uint8_t> pcm = fixture::rest_of(file.decoder());
            testing::internal::GetCapturedStdout();
            const bool silence = s.total && s.samples - lost.from <= s.blocksize;
            some_silence = some_silence || silence;
            std::vector<std::uint8_t> want = packed_with_silence(f, {lost.from, s.samples});
            want.resize(static_cast<std::size_t>(silence ? s.samples : lost.from) * s.channels * (s.bits / 8));
            EXPECT_EQ(pcm, want) << name_of(s) << ", cut in page " << k << " of " << pages.size();
        }
    }
    EXPECT_TRUE(some_silence);
}

TEST(OggTags, TheFirstCommentPacketReachesTheHost) {
    fixture::StreamShape shape = fixture::shaped(16, 2, 1152, 20000);
    shape.comments = {"TITLE=Ogg song", "ARTIST=Band", "DATE=2001", "TRACKNUMBER=4"};
    fixture::OpenFile file(fixture::make_ogg(shape).bytes);
    ASSERT_EQ(file.open(), 0);
    EXPECT_STREQ(file.ctx().title, "Ogg song");
    EXPECT_STREQ(file.ctx().artist, "Band");
    EXPECT_EQ(file.ctx().year, 2001);
    EXPECT_EQ(file.ctx().track, 4);
}

TEST(OggDamage, ASeekIntoALostPageBeginsWithItsSilence) {
    // With a total, stated or measured, and without one: after the stream a
    // long one of another serial leaves no page of it in the tail, and the
    // seeks go to libFLAC's search, which finds no frame in the lost page.
    const fixture::Fixture after = fixture::make_ogg(fixture::shaped(16, 2, 4096, 200000), 2);
    for (const int kind : {0, 1, 2}) {
        const fixture::Fixture f = ogg_of({16, 2, 1152, 60000, kind == 0});
        const std::size_t k = fixture::ogg_pages(f.bytes).size() / 2;
        const Lost lost = lost_with_page(f, k);
        std::vector<std::uint8_t> bytes = fixture::without_page(f.bytes, k);
        if (kind == 2) {
            bytes = fixture::joined(bytes, after.bytes);
        }
        fixture::OpenFile file(bytes);
        ASSERT_EQ(file.open(), 0);
        ASSERT_EQ(file.decoder().parameters().total_samples, kind == 2 ? 0u : 60000u);
        for (const std::uint64_t target : {lost.from + 10, lost.to - 1, lost.from, lost.to, lost.from / 2}) {
            file.decoder().seek(target);
            EXPECT_EQ(fixture::rest_of(file.decoder()), packed_with_silence(f, lost, target)) << kind << " at " << target;
        }
    }
}

}  // namespace

namespace {

TEST(OggChained, TheFirstLogicalStreamPlaysAndSeeksAlone) {
    // A second stream of another format after the first: its pages are not
    // the first stream's, also for the length of a stream that states none.
    for (const bool total : {true, false}) {
        const fixture::Fixture first = ogg_of({16, 2, 1152, 40000, total});
        const fixture::Fixture second = fixture::make_ogg(fixture::shaped(8, 1, 1024, 5000), 2);
        fixture::OpenFile file(fixture::joined(first.bytes, second.bytes));
        ASSERT_EQ(file.open(), 0) << total;
        EXPECT_EQ(file.decoder().parameters().total_samples, 40000u) << total;
        EXPECT_EQ(fixture::rest_of(file.decoder()), packed(first)) << total;
        for (const std::uint64_t target : {std::uint64_t{39999}, std::uint64_t{12345}}) {
            file.decoder().seek(target);
            EXPECT_EQ(fixture::rest_of(file.decoder()), packed(first, target)) << total << " at " << target;
        }
    }
}

}  // namespace

namespace {

TEST(OggSeekCost, BytesReadPerSeekDoNotGrowWithTheLength) {
    // Seeks to the same shares of a 1- and a 6-minute stream, each with its
    // packet: the median of the bytes read stays that of the short stream.
    std::uint64_t medians[2] = {};
    int i = 0;
    for (const std::uint64_t minutes : {1u, 6u}) {
        fixture::StreamShape shape = fixture::shaped(16, 1, 4096, minutes * 60 * 44100);
        shape.compression = 0;
        // One minute of the signal over and over: quick to make.
        const std::vector<std::int32_t> minute = fixture::music_like_signal(16, 1, 60 * 44100, 3);
        for (std::uint64_t m = 0; m < minutes; ++m) {
            shape.pcm.insert(shape.pcm.end(), minute.begin(), minute.end());
        }
        const fixture::Fixture f = fixture::make_ogg(shape);
        fixture::OpenFile file(f.bytes);
        ASSERT_EQ(file.open(), 0);
        std::vector<std::uint64_t> bytes;
        std::uint32_t seed = 99;
        for (int n = 0; n < 21; ++n) {
            seed = seed * 1664525u + 1013904223u;
            const std::uint64_t target = (seed >> 8) % shape.samples;
            const std::uint64_t before = standin_byte_bytes_read(&file.ctx().byte_stream);
            file.decoder().seek(target);
            ASSERT_TRUE(file.decoder().next_packet());
            bytes.push_back(standin_byte_bytes_read(&file.ctx().byte_stream) - before);
            const std::vector<std::uint8_t> got = fixture::pcm_of(file.decoder());
            EXPECT_EQ(got, fixture::packed_pcm(f.pcm.data() + target, got.size() / 2, 16)) << minutes << " min, at " << target;
        }
        std::sort(bytes.begin(), bytes.end());
        medians[i++] = bytes[bytes.size() / 2];
    }
    EXPECT_LE(medians[1], medians[0] * 5 / 4) << medians[0] << " bytes a seek at 1 minute, " << medians[1] << " at 6";
}

}  // namespace

namespace {

TEST(OggSeekCost, AGranulePositionThatLiesCostsASearchNotTheLanding) {
    // The target's page and two after it claiming to end before it: the search by
    // granule positions lands on them, past the target, and the target is
    // found by libFLAC's search after all.
    const fixture::Fixture f = ogg_of({16, 2, 1152, 60000, true});
    const std::vector<fixture::OggPageSpan> pages = fixture::ogg_pages(f.bytes);
    for (const std::uint64_t target : {std::uint64_t{20000}, std::uint64_t{41234}}) {
        std::vector<std::uint8_t> bytes = f.bytes;
        std::size_t k = 2;
        while (k < pages.size() && (pages[k].granule == ~std::uint64_t{0} || pages[k].granule <= target)) {
            ++k;
        }
        ASSERT_LT(k + 3, pages.size());
        for (std::size_t lie = k; lie <= k + 2; ++lie) {
            for (std::size_t b = 0; b < 8; ++b) {
                bytes[pages[lie].offset + 6 + b] = b == 0 ? 1 : 0;
            }
            fixture::restamp_ogg_page_crc(bytes, pages[lie].offset, pages[lie].bytes);
        }
        fixture::OpenFile file(bytes);
        ASSERT_EQ(file.open(), 0);
        file.decoder().seek(target);
        EXPECT_EQ(fixture::rest_of(file.decoder()), packed(f, target)) << target;
    }
}

}  // namespace

namespace {

// The stream's pages in this order, by index.
std::vector<std::uint8_t> pages_in_order(const fixture::Fixture& f, const std::vector<std::size_t>& order) {
    const std::vector<fixture::OggPageSpan> pages = fixture::ogg_pages(f.bytes);
    std::vector<std::uint8_t> out;
    for (const std::size_t k : order) {
        const auto begin = f.bytes.begin() + static_cast<long>(pages.at(k).offset);
        out.insert(out.end(), begin, begin + static_cast<long>(pages[k].bytes));
    }
    return out;
}

TEST(OggDamage, CopiesOfEarlierPagesAndFramesOfDigitalSilenceLoseNothing) {
    // A frame of digital silence is no silence libFLAC made up; the frames
    // a copy brings again are behind the play, and none of them is looked
    // for again, which would go back before the copy and meet it again.
    struct Case {
        const char* what;
        Shape shape;
        std::uint32_t seed;
        std::vector<unsigned> silent_frames;
        std::vector<std::size_t> copies_after;  // pages inserted after another: (copy, after) pairs
    };
    const Case cases[] = {
        {"copies of pages 2 and 4 one and two pages on, frame 6 silent", {8, 2, 1152, 45428, true}, 688, {6}, {2, 3, 4, 6}},
        {"a copy of the first page of frames at the end, frames 20 and 21 silent", {8, 1, 192, 57600, true}, 5,
         {20, 21}, {2, 10}},
        {"copies of pages 2 and 4 side by side, the frames between them missing", {8, 2, 1152, 46000, false}, 1, {},
         {2, 5, 4, 5}},
    };
    for (const Case& c : cases) {
        fixture::StreamShape shape = fixture::shaped(c.shape.bits, c.shape.channels, c.shape.blocksize, c.shape.samples,
                                                     c.shape.total);
        shape.pcm = fixture::music_like_signal(shape.bits, shape.channels, shape.samples, c.seed);
        for (const unsigned k : c.silent_frames) {
            const auto begin = shape.pcm.begin() + static_cast<long>(std::size_t{k} * shape.blocksize * shape.channels);
            std::fill(begin, begin + static_cast<long>(std::size_t{shape.blocksize} * shape.channels), 0);
        }
        const fixture::Fixture f = fixture::make_ogg(shape);
        const std::size_t pages = fixture::ogg_pages(f.bytes).size();
        std::vector<std::size_t> order;
        for (std::size_t k = 0; k < pages; ++k) {
            order.push_back(k);
            for (std::size_t i = 0; i + 1 < c.copies_after.size(); i += 2) {
                if (c.copies_after[i + 1] == k) {
                    order.push_back(c.copies_after[i]);
                }
            }
        }
        ASSERT_GT(pages, 10u) << c.what;
        fixture::OpenFile file(pages_in_order(f, order));
        ASSERT_EQ(file.open(), 0) << c.what;
        testing::internal::CaptureStdout();
        const std::uint64_t before = standin_byte_bytes_read(&file.ctx().byte_stream);
        EXPECT_EQ(fixture::rest_of(file.decoder()), packed(f)) << c.what;
        testing::internal::GetCapturedStdout();
        // Read once, and again by the search for the frame after the copy's
        // (a stream that states no total): never round and round.
        EXPECT_LE(standin_byte_bytes_read(&file.ctx().byte_stream) - before, 4 * f.bytes.size()) << c.what;
    }
}

}  // namespace

namespace {

TEST(OggSeekCost, ALandingThatMeetsNoFrameBeforeTheEndIsSearchedAgain) {
    // Packets over pages, the pages after page 4 lost, and before page 4 the
    // start of a copy of a page header, which the search by granule
    // positions may land on: from there the frame ending on page 4 has lost
    // its start and no frame follows it, yet the target's frame is intact.
    const fixture::Fixture f = ogg_of({16, 2, 16384, 86920, true});
    const std::vector<fixture::OggPageSpan> pages = fixture::ogg_pages(f.bytes);
    ASSERT_GE(pages.size(), 6u);
    const std::uint64_t frame_2 = 2 * 16384;
    for (std::size_t copied = 2; copied < pages.size(); ++copied) {
        std::vector<std::uint8_t> bytes(f.bytes.begin(), f.bytes.begin() + static_cast<long>(pages[4].offset));
        const auto header = f.bytes.begin() + static_cast<long>(pages[copied].offset);
        bytes.insert(bytes.end(), header, header + 116);
        bytes.insert(bytes.end(), f.bytes.begin() + static_cast<long>(pages[4].offset),
                     f.bytes.begin() + static_cast<long>(pages[4].offset + pages[4].bytes));
        fixture::OpenFile file(bytes);
        ASSERT_EQ(file.open(), 0);
        for (const std::uint64_t target : {frame_2 + 10818, frame_2 + 441}) {
            file.decoder().seek(target);
            testing::internal::CaptureStdout();
            const std::vector<std::uint8_t> got = fixture::rest_of(file.decoder());
            testing::internal::GetCapturedStdout();
            const std::vector<std::uint8_t> all = packed(f, target);
            const auto end = all.begin() + static_cast<long>((frame_2 + 16384 - target) * 4);
            EXPECT_EQ(got, std::vector<std::uint8_t>(all.begin(), end)) << "a copy of page " << copied << "'s header, at " << target;
        }
    }
}

}  // namespace
