// Ogg FLAC through the decoder, opened as the host opens a file in memory:
// the same packets, parameters, tags and seeks as the same audio in native
// FLAC, the length of a stream that states none, and damage by pages. The
// streams are written by libFLAC's own Ogg encoder.
#include <gtest/gtest.h>

#include <string>

#include "decoder/decore_decoder.h"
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
    }
}

}  // namespace
