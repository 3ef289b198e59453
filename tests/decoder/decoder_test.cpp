// DecoreDecoder, opened as the host opens a file in memory, through its
// interface: the packets of intact and damaged streams, seeks, the console
// line, and what ends decoding; on streams made by the fixture encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "decoder/decore_decoder.h"
#include "standin/ctformat/standin_format.h"
#include "tests/support/fixture_encoder.h"
#include "tests/support/open_file.h"
#include "tests/support/reference_decoder.h"

namespace {

fixture::Fixture small_fixture(unsigned bits, unsigned channels, std::uint64_t samples = 10000,
                               unsigned blocksize = 1024) {
    fixture::StreamShape shape;
    shape.bits = bits;
    shape.channels = channels;
    shape.samples = samples;
    shape.blocksize = blocksize;
    return fixture::make(shape);
}

// A verbatim stream of 65,536-sample frames, counted: placed by counting, and
// every seek halves the bytes after the nearest frame the decoder knows.
fixture::Fixture counted_stream() {
    return fixture::make_verbatim(fixture::shaped(16, 2, 65536, 65536 * 12 + 3000));
}

TEST(DecoderPackets, EveryFrameBitExactAgainstTheEncodedPcm) {
    struct Case {
        unsigned bits, channels, blocksize;
    };
    for (const Case& c : {Case{8, 1, 1024}, Case{8, 2, 576}, Case{16, 1, 4096}, Case{16, 2, 4096},
                          Case{16, 3, 1152}, Case{8, 6, 192}, Case{16, 8, 2048}, Case{24, 2, 4096},
                          Case{24, 8, 4096}, Case{20, 6, 1024}, Case{32, 2, 1152}, Case{17, 1, 4096},
                          Case{12, 1, 1152}, Case{15, 3, 2048}, Case{4, 2, 576}}) {
        const fixture::Fixture f = small_fixture(c.bits, c.channels, 9000, c.blocksize);
        fixture::OpenFile file(f.bytes);
        ASSERT_TRUE((file.open() == 0));
        EXPECT_EQ(file.decoder().parameters().bits_per_sample, c.bits);
        std::size_t packets = 0;
        EXPECT_EQ(fixture::rest_of(file.decoder(), &packets), fixture::packed_pcm(f.pcm.data(), f.pcm.size(), c.bits))
            << c.bits << " bits, " << c.channels << " channels";
        EXPECT_EQ(packets, f.frame_offsets.size()) << c.bits << "/" << c.channels;
        EXPECT_FALSE(file.decoder().next_packet());  // and nothing more, asked again
    }
}

TEST(DecoderPackets, LargestStereoFrameOfTheBaseBufferFits) {
    const fixture::Fixture f = small_fixture(16, 2, 16383, 16383);
    fixture::OpenFile file(f.bytes);
    ASSERT_TRUE((file.open() == 0));
    ASSERT_TRUE(file.decoder().next_packet());
    EXPECT_EQ(file.decoder().pcm_bytes(), 65532u);
    EXPECT_EQ(fixture::pcm_of(file.decoder()), fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16));
}

TEST(DecoderPackets, FramesLargerThanTheBaseBufferAreAccepted) {
    // 8 channels of 16 bits at 4,096 samples need 65,536 bytes; at 65,535
    // samples a little over a mebibyte.
    for (unsigned blocksize : {4096u, 65535u}) {
        const fixture::Fixture f = small_fixture(16, 8, blocksize + 100, blocksize);
        fixture::OpenFile file(f.bytes);
        ASSERT_TRUE((file.open() == 0));
        EXPECT_EQ(fixture::rest_of(file.decoder()), fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16)) << blocksize;
    }
}

// Rewrites STREAMINFO's sample rate, channel count or depth (bits 80 to 107
// of the block, after the marker and the block header).
std::vector<std::uint8_t> with_stream_info(std::vector<std::uint8_t> bytes, std::uint32_t rate, unsigned channels,
                                           unsigned bits) {
    std::uint32_t v = (rate << 12) | ((channels - 1) << 9) | ((bits - 1) << 4);
    v |= bytes[21] & 0x0F;
    for (int i = 0; i < 4; ++i) {
        bytes[18 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
    return bytes;
}

// Stream a with its frame k replaced by frame k of b, a stream of the same
// samples in another format.
std::vector<std::uint8_t> with_frame_of(const fixture::Fixture& a, const fixture::Fixture& b, std::size_t k) {
    std::vector<std::uint8_t> bytes(a.bytes.begin(), a.bytes.begin() + static_cast<long>(a.frame_offsets[k]));
    bytes.insert(bytes.end(), b.bytes.begin() + static_cast<long>(b.frame_offsets[k]),
                 b.bytes.begin() + static_cast<long>(b.frame_offsets[k + 1]));
    bytes.insert(bytes.end(), a.bytes.begin() + static_cast<long>(a.frame_offsets[k + 1]), a.bytes.end());
    return bytes;
}

fixture::Fixture at_rate(fixture::StreamShape shape, unsigned rate) {
    shape.sample_rate = rate;
    return fixture::make(shape);
}

TEST(DecoderPackets, AFrameOfAnotherFormatIsPassedOverAsDamage) {
    // One frame in the middle from another stream (both CRCs holding): its
    // place is silence and the frames after it play, in a play and after a
    // seek. With STREAMINFO rewritten so that no frame fits, nothing plays,
    // and the one scan for a fitting frame reads the stream once.
    const fixture::Fixture f = small_fixture(16, 2);
    const std::vector<std::uint8_t> all = fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16);
    constexpr std::size_t kFrameBytes = 1024 * 4;
    std::vector<std::uint8_t> frame_4_silent = all;
    std::fill(frame_4_silent.begin() + 4 * kFrameBytes, frame_4_silent.begin() + 5 * kFrameBytes, 0);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint8_t> played;
    };
    const Case cases[] = {
        {"rate", with_stream_info(f.bytes, 48000, 2, 16), {}},
        {"channels", with_stream_info(f.bytes, 44100, 1, 16), {}},
        {"depth", with_stream_info(f.bytes, 44100, 2, 24), {}},
        {"one frame's rate", with_frame_of(f, at_rate(f.shape, 48000), 4), frame_4_silent},
        {"one frame's channels", with_frame_of(f, small_fixture(16, 1), 4), frame_4_silent},
        {"one frame's depth", with_frame_of(f, small_fixture(24, 2), 4), frame_4_silent},
    };
    for (const Case& c : cases) {
        fixture::OpenFile file(c.bytes);
        ASSERT_TRUE((file.open() == 0)) << c.what;
        const std::uint64_t before = standin_byte_bytes_read(&file.ctx().byte_stream);
        EXPECT_EQ(fixture::rest_of(file.decoder()), c.played) << c.what;
        EXPECT_LE(standin_byte_bytes_read(&file.ctx().byte_stream) - before, 2 * c.bytes.size()) << c.what;
        for (const std::uint64_t target : {std::uint64_t{0}, std::uint64_t{4 * 1024 + 100}, std::uint64_t{6 * 1024}}) {
            file.decoder().seek(target);
            const std::size_t from = c.played.empty() ? 0 : static_cast<std::size_t>(target) * 4;
            EXPECT_EQ(fixture::rest_of(file.decoder()),
                      std::vector<std::uint8_t>(c.played.begin() + static_cast<std::ptrdiff_t>(from), c.played.end()))
                << c.what << ", seek to " << target;
        }
    }
}

TEST(DecoderOpen, FailsWithoutStreamInfoForFramesLeavingTheirRateToItOrWithARateOf0) {
    // The marker, a lone padding block, then the frames of a real stream,
    // the first of which leaves its rate to STREAMINFO.
    const fixture::Fixture f = small_fixture(16, 2);
    const std::vector<std::uint8_t> leaving = fixture::with_header_leaving(f.bytes, f, 0, fixture::LeftToStreamInfo::kRate);
    std::vector<std::uint8_t> bare = {'f', 'L', 'a', 'C', 0x81, 0, 0, 4, 0, 0, 0, 0};
    bare.insert(bare.end(), leaving.begin() + static_cast<long>(f.metadata_end), leaving.end());
    // The 20-bit rate: STREAMINFO's bytes 10, 11 and the top half of 12.
    std::vector<std::uint8_t> rate_0 = f.bytes;
    rate_0[8 + 10] = 0;
    rate_0[8 + 11] = 0;
    rate_0[8 + 12] &= 0x0F;
    for (const auto& bytes : {bare, rate_0}) {
        fixture::OpenFile file(bytes);
        EXPECT_FALSE((file.open() == 0));
        EXPECT_FALSE(file.decoder().next_packet());
    }
}

TEST(DecoderOpen, StreamInfoGivesTheParametersAndDuration) {
    struct Case {
        unsigned rate;
        std::uint64_t samples;
        bool stated;
        double seconds;
    };
    // An unstated total is measured from the last frame.
    for (const Case& c : {Case{44100, 110250, true, 2.5}, Case{8000, 8000, true, 1.0},
                          Case{44100, 22050, false, 0.5}}) {
        fixture::StreamShape shape;
        shape.sample_rate = c.rate;
        shape.samples = c.samples;
        shape.state_total_samples = c.stated;
        fixture::OpenFile file(fixture::make(shape).bytes);
        ASSERT_TRUE((file.open() == 0));
        const DecoreDecoder::StreamParameters& p = file.decoder().parameters();
        EXPECT_EQ(p.sample_rate, c.rate);
        EXPECT_EQ(p.channels, 2u);
        EXPECT_EQ(p.bits_per_sample, 16u);
        EXPECT_EQ(p.total_samples, c.samples);
        EXPECT_EQ(p.total_measured, !c.stated);
        EXPECT_EQ(file.ctx().duration, static_cast<std::int64_t>(c.seconds * 1e6));
    }
}

TEST(DecoderOpen, RefusesWhatIsNotFlac) {
    const std::vector<std::vector<std::uint8_t>> inputs = {
        {},
        {'f', 'L', 'a', 'C'},
        std::vector<std::uint8_t>(5000, 'a'),
        fixture::cut(small_fixture(16, 2).bytes, 20),  // inside STREAMINFO
    };
    for (const auto& bytes : inputs) {
        fixture::OpenFile file(bytes);
        EXPECT_FALSE((file.open() == 0)) << bytes.size() << " bytes";
    }
}

// The packets of the reference with frame k's place silent.
TEST(DecoderDamage, ADamagedFramesPlaceIsSilenceInTheStreamsOwnLayout) {
    // Unsigned 8-bit silence is 0x80; the first frame has no frame before it
    // from which libFLAC could see the gap, the last none after it. Blocks of
    // 40,000 bytes fill most of the silence area.
    struct Case {
        unsigned bits, channels;
        std::uint64_t samples;
        unsigned blocksize;
    };
    for (const Case& c : {Case{8, 2, 10000, 1024}, Case{16, 2, 10000, 1024}, Case{8, 1, 100000, 40000}}) {
        const fixture::Fixture f = small_fixture(c.bits, c.channels, c.samples, c.blocksize);
        const std::size_t n = f.frame_offsets.size();
        for (std::size_t k : {std::size_t{0}, n / 2, n - 1}) {
            fixture::OpenFile file(fixture::damage_frame_crc(f, k));
            ASSERT_TRUE((file.open() == 0));
            testing::internal::CaptureStdout();
            std::size_t packets = 0;
            EXPECT_TRUE(fixture::rest_of(file.decoder(), &packets) == fixture::reference_decode(f.bytes).pcm_with_silence({k}))
                << c.bits << " bits, blocks of " << c.blocksize << ", frame " << k;
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(packets, n) << c.bits << " bits, blocks of " << c.blocksize << ", frame " << k;
        }
    }
}

TEST(DecoderDamage, AStreamInfoThatDoesNotSayItsLargestBlockStillEnds) {
    // Its largest block 0, and two damaged frames: what libFLAC makes of the
    // gaps is its own, but every packet holds samples and decoding ends.
    const fixture::Fixture f = small_fixture(16, 2);
    const std::size_t n = f.frame_offsets.size();
    std::vector<std::uint8_t> bytes = fixture::damage_frame_crc(f, 4);
    fixture::flip_byte(bytes, f.bytes.size() - 1);  // the last frame's CRC-16
    bytes[10] = 0;  // STREAMINFO's largest block
    bytes[11] = 0;
    fixture::OpenFile file(bytes);
    ASSERT_TRUE((file.open() == 0));
    testing::internal::CaptureStdout();
    std::size_t packets = 0;
    while (packets < 4 * n && file.decoder().next_packet()) {
        EXPECT_GT(file.decoder().pcm_bytes(), 0u);
        ++packets;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_LT(packets, 4 * n);
}

TEST(DecoderDamage, SilenceNeverRunsPastTheStatedTotal) {
    // A STREAMINFO that states fewer samples than the frames hold: the intact
    // frames all arrive, but a damaged frame whose place the next frame would
    // prove only beyond the stated total is not filled.
    const fixture::Fixture f = small_fixture(16, 2);  // 10 frames, 10,000 samples
    struct Case {
        std::uint64_t total;
        bool filled;  // frame 7's place
    };
    for (const Case& c : {Case{10000, true}, Case{9216, true}, Case{9000, false}, Case{6000, false}}) {
        std::vector<std::uint8_t> bytes = fixture::damage_frame_crc(f, 7);
        // The 36-bit total, in bytes 21 (its low nibble) to 25.
        bytes[21] = static_cast<std::uint8_t>((bytes[21] & 0xF0) | (c.total >> 32));
        for (int i = 0; i < 4; ++i) {
            bytes[22 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c.total >> (24 - 8 * i));
        }
        std::vector<std::uint8_t> want = fixture::reference_decode(f.bytes).pcm_with_silence({7});
        if (!c.filled) {
            want.erase(want.begin() + 7 * 1024 * 4, want.begin() + 8 * 1024 * 4);
        }
        fixture::OpenFile file(bytes);
        ASSERT_TRUE((file.open() == 0));
        ASSERT_EQ(file.decoder().parameters().total_samples, c.total);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(fixture::rest_of(file.decoder()) == want) << "a total of " << c.total;
        testing::internal::GetCapturedStdout();
    }
}

TEST(DecoderDamage, SilenceComesInPacketsOfAtMostOneBlock) {
    // Eight frames zeroed: libFLAC fills some of the gap itself, the decoder
    // the rest, and no packet holds more than a frame's worth.
    const fixture::Fixture f = small_fixture(16, 2, 40000, 1024);
    std::vector<std::uint8_t> bytes = f.bytes;
    std::fill(bytes.begin() + static_cast<long>(f.frame_offsets[10]), bytes.begin() + static_cast<long>(f.frame_offsets[18]), 0);
    fixture::OpenFile file(bytes);
    ASSERT_TRUE((file.open() == 0));
    std::vector<std::uint8_t> all;
    testing::internal::CaptureStdout();
    while (file.decoder().next_packet()) {
        EXPECT_LE(file.decoder().pcm_bytes(), 1024u * 4);
        all.insert(all.end(), file.decoder().pcm(), file.decoder().pcm() + file.decoder().pcm_bytes());
    }
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(all == fixture::reference_decode(f.bytes).pcm_with_silence({10, 11, 12, 13, 14, 15, 16, 17}));
}

TEST(DecoderDamage, SilencePacketsHoldAtMostOneBlockOfTinyBlocksToo) {
    // Frames of 16 samples numbered by their first sample, and STREAMINFO
    // stating a largest block of 16 or of 5 (which the frames exceed: their
    // place is still owed, in packets of no more than that).
    const fixture::Fixture f = fixture::make_verbatim(fixture::shaped(16, 2, 16, 16 * 40), true);
    for (const unsigned largest : {16u, 5u}) {
        std::vector<std::uint8_t> bytes = fixture::with_stream_info_block_sizes(f.bytes, 16, static_cast<std::uint16_t>(largest));
        for (std::size_t k = 10; k < 20; ++k) {
            fixture::flip_byte(bytes, fixture::frame_end(f, k) - 1);
        }
        fixture::OpenFile file(bytes);
        ASSERT_TRUE((file.open() == 0));
        testing::internal::CaptureStdout();
        std::vector<std::uint8_t> all;
        while (file.decoder().next_packet()) {
            EXPECT_GT(file.decoder().pcm_bytes(), 0u) << largest;
            if (file.decoder().pcm() != nullptr && all.size() >= 10 * 16 * 4 && all.size() < 20 * 16 * 4) {
                EXPECT_LE(file.decoder().pcm_bytes(), largest * 4) << largest;
            }
            all.insert(all.end(), file.decoder().pcm(), file.decoder().pcm() + file.decoder().pcm_bytes());
        }
        testing::internal::GetCapturedStdout();
        const std::vector<std::uint8_t> want = fixture::reference_decode(f.bytes).pcm_with_silence({10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
        EXPECT_EQ(all.size(), want.size()) << largest;
        EXPECT_TRUE(all == want)
            << largest << " at " << (std::mismatch(all.begin(), all.end(), want.begin(), want.end()).first - all.begin());
    }
}

TEST(DecoderDamage, ADepthThePacketsCannotCarryGivesNoPacket) {
    // 3 bits per sample, intact and with a damaged frame, and in blocks of
    // 65,536 whose frames are counted: nothing can be delivered, and nothing
    // is, not even an empty packet, after a seek neither.
    for (const unsigned blocksize : {16384u, 65536u}) {
        const fixture::Fixture f = fixture::make_verbatim(fixture::shaped(3, 8, blocksize, blocksize * 3));
        for (const bool damaged : {false, true}) {
            std::vector<std::uint8_t> bytes = damaged ? fixture::damage_frame_crc(f, 1) : f.bytes;
            fixture::OpenFile file(bytes);
            if (!(file.open() == 0)) {
                continue;  // refusing the stream is as good
            }
            testing::internal::CaptureStdout();
            EXPECT_FALSE(file.decoder().next_packet()) << blocksize << (damaged ? ", damaged" : "");
            file.decoder().seek(blocksize * 2 + 5);
            EXPECT_FALSE(file.decoder().next_packet()) << blocksize << (damaged ? ", damaged" : "");
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(file.decoder().pcm_bytes(), 0u) << blocksize << (damaged ? ", damaged" : "");
        }
    }
}

TEST(DecoderDamage, OnlyTheFirstErrorIsPrintedAndOnlyWhileNotQuiet) {
    const fixture::Fixture f = small_fixture(16, 2);
    std::vector<std::uint8_t> twice = fixture::damage_frame_crc(f, 2);
    fixture::flip_byte(twice, f.frame_offsets[6] - 1);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool quiet;
        const char* console;
    };
    const Case cases[] = {
        {"one error", fixture::damage_frame_crc(f, 2), false, fixture::kCrcMismatchLine},
        {"two errors", twice, false, fixture::kCrcMismatchLine},
        {"quiet", twice, true, ""},
    };
    for (const Case& c : cases) {
        fixture::OpenFile file(c.bytes);
        ASSERT_TRUE((file.open() == 0));
        file.decoder().set_quiet(c.quiet);
        testing::internal::CaptureStdout();
        const std::size_t delivered = fixture::rest_of(file.decoder()).size();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console) << c.what;
        EXPECT_EQ(delivered, f.pcm.size() * 2) << c.what;  // the whole timeline, all the same
    }
}

TEST(DecoderDamage, IntactFramesOfConstantsPlayAsEncoded) {
    // A frame of digital silence looks like the silence libFLAC makes up for
    // a gap, and sends decoding back to the end of the last intact frame, but
    // only once: a restart that came again and again would meet the failing
    // seek. Frames that are constant but not silent in every channel are
    // audio like any other. A seek into the constant frames resumes there.
    fixture::StreamShape shape;
    shape.blocksize = 1024;
    shape.samples = 10000;
    const std::vector<std::int32_t> signal = fixture::music_like_signal(16, 2, shape.samples, 3);
    struct Case {
        const char* what;
        std::size_t begin, end;  // the constant frames
        std::int32_t left, right;  // their values, or kSignal
    };
    constexpr std::int32_t kSignal = 1 << 30;
    const Case cases[] = {
        {"silent at the start", 0, 2, 0, 0},
        {"silent in the middle", 3, 6, 0, 0},
        {"silent at the end", 8, 10, 0, 0},
        {"a constant of 1,000", 3, 6, 1000, 1000},
        {"silent on the left only", 3, 6, 0, kSignal},
        {"silent on the right only", 3, 6, kSignal, 0},
    };
    for (const Case& c : cases) {
        shape.pcm = signal;
        for (std::size_t i = c.begin * 1024; i < std::min<std::size_t>(c.end * 1024, shape.samples); ++i) {
            if (c.left != kSignal) {
                shape.pcm[2 * i] = c.left;
            }
            if (c.right != kSignal) {
                shape.pcm[2 * i + 1] = c.right;
            }
        }
        const fixture::Fixture f = fixture::make(shape);
        const std::vector<std::uint8_t> all = fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16);
        fixture::OpenFile file(f.bytes);
        ASSERT_TRUE((file.open() == 0));
        standin_fail_byte_seek_at(10);
        std::size_t packets = 0;
        EXPECT_TRUE(fixture::rest_of(file.decoder(), &packets) == all) << c.what;
        EXPECT_EQ(packets, f.frame_offsets.size()) << c.what;
        standin_fail_byte_seek_at(0);
        const std::uint64_t target = c.begin * 1024 + 100;
        file.decoder().seek(target);
        EXPECT_TRUE(fixture::rest_of(file.decoder()) == std::vector<std::uint8_t>(all.begin() + static_cast<long>(target * 4), all.end()))
            << c.what << ", seek to sample " << target;
    }
}

TEST(DecoderDamage, AGapWithoutAStatedTotalIsFilledUpToFiveSeconds) {
    // Frames cut out of the middle of a stream: the next frame's number shows
    // the gap. With no stated total, a gap of more than 5 s is more likely a
    // stream cut from a longer one, and the frames follow without it.
    struct Case {
        bool stated;
        unsigned gap_seconds;
        bool filled;
    };
    for (const Case& c : {Case{false, 3, true}, Case{false, 8, false}, Case{true, 8, true}}) {
        fixture::StreamShape shape;
        shape.samples = 12 * 44100;
        shape.state_total_samples = c.stated;
        const fixture::Fixture f = fixture::make(shape);
        const std::size_t first_cut = 10;
        const std::size_t after_cut = first_cut + c.gap_seconds * 44100 / 4096;
        std::vector<std::uint8_t> bytes(f.bytes.begin(), f.bytes.begin() + static_cast<long>(f.frame_offsets[first_cut]));
        bytes.insert(bytes.end(), f.bytes.begin() + static_cast<long>(f.frame_offsets[after_cut]), f.bytes.end());
        std::vector<std::uint8_t> want = fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16);
        const auto gap_begin = want.begin() + static_cast<long>(first_cut * 4096 * 4);
        const auto gap_end = want.begin() + static_cast<long>(after_cut * 4096 * 4);
        if (c.filled) {
            std::fill(gap_begin, gap_end, 0);
        } else {
            want.erase(gap_begin, gap_end);
        }
        fixture::OpenFile file(bytes);
        ASSERT_TRUE((file.open() == 0));
        testing::internal::CaptureStdout();
        EXPECT_TRUE(fixture::rest_of(file.decoder()) == want) << (c.stated ? "stated" : "no total") << ", " << c.gap_seconds << " s";
        testing::internal::GetCapturedStdout();
    }
}

TEST(DecoderDamage, ALastFrameCutShortIsSilenceOfItsLength) {
    // Cut after its sync's first byte, inside its header, or inside its
    // audio: within a block of the stated total, its place is owed.
    const fixture::Fixture f = small_fixture(16, 2, 10000, 1024);  // a last frame of 784 samples
    const std::size_t n = f.frame_offsets.size();
    const std::vector<std::uint8_t> want = fixture::reference_decode(f.bytes).pcm_with_silence({n - 1});
    for (const std::size_t length : {f.frame_offsets[n - 1] + 1, f.frame_offsets[n - 1] + 2, f.frame_offsets[n - 1] + 5,
                                     f.bytes.size() - 10}) {
        fixture::OpenFile file(fixture::cut(f.bytes, length));
        ASSERT_TRUE((file.open() == 0));
        testing::internal::CaptureStdout();
        std::size_t packets = 0;
        const std::vector<std::uint8_t> got = fixture::rest_of(file.decoder(), &packets);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(got.size(), want.size()) << length - f.frame_offsets[n - 1] << " bytes of the last frame";
        EXPECT_TRUE(got == want) << length - f.frame_offsets[n - 1] << " bytes of the last frame";
        EXPECT_EQ(packets, n) << length - f.frame_offsets[n - 1] << " bytes of the last frame";
    }
}

std::vector<std::uint8_t> inserted(std::vector<std::uint8_t> bytes, std::size_t at, const std::vector<std::uint8_t>& more) {
    bytes.insert(bytes.begin() + static_cast<long>(at), more.begin(), more.end());
    return bytes;
}

TEST(DecoderDamage, NoIntactFrameIsLostBehindAFalseHeader) {
    // Headers the search for the next frame meets that are no frame of the
    // stream: a header that holds in front of a frame, one before more bits
    // than any frame could take, and, after a damaged frame, whole frames of
    // another channel count or depth. The search passes over each, and the
    // next intact frame plays. A false header costs at most the longest
    // frame it allows: the bits after it are read by libFLAC, which meets
    // the damage, and once more by the search, not again when the header
    // found is tried.
    fixture::StreamShape shape = fixture::shaped(16, 2, 1024, 10 * 1024 + 300);
    const fixture::Fixture f = fixture::make_verbatim(shape);  // headers of 8 bytes
    shape.channels = 1;
    const fixture::Fixture mono = fixture::make_verbatim(shape);
    shape.channels = 2;
    shape.bits = 12;
    const fixture::Fixture twelve_bits = fixture::make_verbatim(shape);
    const std::vector<std::uint8_t> header(f.bytes.begin() + static_cast<long>(f.frame_offsets[6]),
                                           f.bytes.begin() + static_cast<long>(f.frame_offsets[6]) + 8);
    std::vector<std::uint8_t> zero_run = header;
    zero_run.push_back(0x10);  // a FIXED subframe: a Rice code of zero bits follows, as long as they last
    zero_run.resize(zero_run.size() + 200000, 0);
    fixture::Fixture damaged = f;
    damaged.bytes = fixture::damage_frame_crc(f, 4);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::vector<std::size_t> silent;
        std::size_t most_read_again;  // bytes beyond one pass over the stream
    };
    const std::size_t frame = f.frame_offsets[1] - f.frame_offsets[0];
    const Case cases[] = {
        {"a copy of a frame's header in front of it", inserted(f.bytes, f.frame_offsets[6], header), {}, 8 * frame},
        {"a header before a run of zero bits longer than any frame", inserted(f.bytes, f.frame_offsets[6], zero_run), {},
         zero_run.size() + 8 * frame},
        {"a damaged frame, then a frame of one channel", with_frame_of(damaged, mono, 5), {4, 5}, 8 * frame},
        {"a damaged frame, then a frame of 12 bits", with_frame_of(damaged, twelve_bits, 5), {4, 5}, 8 * frame},
    };
    const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
    for (const Case& c : cases) {
        fixture::OpenFile file(c.bytes);
        ASSERT_TRUE((file.open() == 0)) << c.what;
        testing::internal::CaptureStdout();
        const std::vector<std::uint8_t> got = fixture::rest_of(file.decoder());
        testing::internal::GetCapturedStdout();
        const std::vector<std::uint8_t> want = ref.pcm_with_silence(c.silent);
        EXPECT_EQ(got.size(), want.size()) << c.what;
        EXPECT_TRUE(got == want) << c.what;
        EXPECT_LE(standin_byte_bytes_read(&file.ctx().byte_stream), c.bytes.size() + c.most_read_again) << c.what;
    }
}

// Frame k of a verbatim 16-bit stereo stream of 1,024-sample blocks written
// again as left and side, both stored verbatim: the side channel takes 17
// bits a sample, which makes it the longest frame such a block can be.
std::vector<std::uint8_t> with_left_side_frame(const fixture::Fixture& f, std::size_t k) {
    std::vector<std::uint8_t> frame(f.bytes.begin() + static_cast<long>(f.frame_offsets[k]),
                                    f.bytes.begin() + static_cast<long>(f.frame_offsets[k]) + 8);
    frame[3] = static_cast<std::uint8_t>(0x80 | (frame[3] & 0x0F));  // channel assignment 8: left, side
    std::uint32_t crc = 0;  // CRC-8, x^8 + x^2 + x + 1
    for (std::size_t i = 0; i < 7; ++i) {
        crc ^= frame[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80) != 0 ? ((crc << 1) ^ 0x07) & 0xFF : (crc << 1) & 0xFF;
        }
    }
    frame[7] = static_cast<std::uint8_t>(crc);
    std::uint64_t held = 0;  // bits not yet written, in the low end
    int held_bits = 0;
    auto put = [&](std::uint32_t value, int bits) {
        held = (held << bits) | (value & ((std::uint64_t{1} << bits) - 1));
        held_bits += bits;
        while (held_bits >= 8) {
            held_bits -= 8;
            frame.push_back(static_cast<std::uint8_t>(held >> held_bits));
        }
    };
    const std::int32_t* pcm = &f.pcm[2 * 1024 * k];
    put(0x02, 8);  // VERBATIM
    for (std::size_t i = 0; i < 1024; ++i) {
        put(static_cast<std::uint32_t>(pcm[2 * i]), 16);
    }
    put(0x02, 8);
    for (std::size_t i = 0; i < 1024; ++i) {
        put(static_cast<std::uint32_t>(pcm[2 * i] - pcm[2 * i + 1]), 17);
    }
    frame.resize(frame.size() + 2);  // the CRC-16
    std::vector<std::uint8_t> bytes(f.bytes.begin(), f.bytes.begin() + static_cast<long>(f.frame_offsets[k]));
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    fixture::restamp_frame_crc16(bytes, f.frame_offsets[k], bytes.size());
    bytes.insert(bytes.end(), f.bytes.begin() + static_cast<long>(fixture::frame_end(f, k)), f.bytes.end());
    return bytes;
}

TEST(DecoderDamage, TheLongestFrameABlockAllowsIsTakenAfterDamage) {
    // After the frame before it is damaged, the frame found is read no
    // further than the longest frame its block allows: this one is that
    // long, and plays.
    const fixture::Fixture f = fixture::make_verbatim(fixture::shaped(16, 2, 1024, 10 * 1024));
    const std::vector<std::uint8_t> bytes = with_left_side_frame(f, 5);
    ASSERT_EQ(bytes.size(), f.bytes.size() + 1024 * 17 / 8 - 1024 * 2);
    const fixture::ReferenceStream ref = fixture::reference_decode(bytes);
    ASSERT_TRUE(ref.ok);
    ASSERT_TRUE(ref.all_pcm() == fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16));
    std::vector<std::uint8_t> damaged = bytes;
    fixture::flip_byte(damaged, f.frame_offsets[5] - 1);  // frame 4's CRC-16
    fixture::OpenFile file(damaged);
    ASSERT_TRUE((file.open() == 0));
    testing::internal::CaptureStdout();
    const std::vector<std::uint8_t> got = fixture::rest_of(file.decoder());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(got == ref.pcm_with_silence({4}));
}

TEST(DecoderDamage, ACopyOfAnEarlierFrameAfterDamageIsPassedOver) {
    // Frames counted, not numbered by sample: a frame found after damage
    // that begins before the last intact frame's end would set the count
    // back. Frame 4 damaged, a copy of frame 1 behind it: frame 5 plays at
    // its place, frame 4's is silence.
    const fixture::Fixture f = counted_stream();
    std::vector<std::uint8_t> bytes = inserted(fixture::damage_frame_crc(f, 4), f.frame_offsets[5],
                                               std::vector<std::uint8_t>(f.bytes.begin() + static_cast<long>(f.frame_offsets[1]),
                                                                         f.bytes.begin() + static_cast<long>(f.frame_offsets[2])));
    fixture::OpenFile file(bytes);
    ASSERT_TRUE((file.open() == 0));
    testing::internal::CaptureStdout();
    const std::vector<std::uint8_t> got = fixture::rest_of(file.decoder());
    testing::internal::GetCapturedStdout();
    const std::vector<std::uint8_t> want = fixture::reference_decode(f.bytes).pcm_with_silence({4});
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
}

TEST(DecoderSeek, TheFirstPacketIsTheRestOfTheTargetFrame) {
    const fixture::Fixture f = small_fixture(16, 2, 10000, 1024);
    const std::vector<std::uint8_t> all = fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16);
    fixture::OpenFile file(f.bytes);
    ASSERT_TRUE((file.open() == 0));
    for (std::uint64_t target : {std::uint64_t{3000}, std::uint64_t{0}, std::uint64_t{1024}, std::uint64_t{9999}}) {
        file.decoder().seek(target);
        ASSERT_TRUE(file.decoder().next_packet()) << target;
        const std::uint64_t frame_end = std::min<std::uint64_t>((target / 1024 + 1) * 1024, 10000);
        EXPECT_EQ(file.decoder().pcm_bytes(), (frame_end - target) * 4) << target;
        EXPECT_TRUE(std::equal(all.begin() + static_cast<long>(target * 4), all.begin() + static_cast<long>(frame_end * 4),
                               file.decoder().pcm()))
            << target;
    }
    EXPECT_FALSE(file.decoder().next_packet());  // 9,999 was the last sample
    file.decoder().seek(5000);
    EXPECT_EQ(fixture::rest_of(file.decoder()), std::vector<std::uint8_t>(all.begin() + 5000 * 4, all.end()));
}

// The header of frame of_frame written over the bytes at offset, inside
// another frame's verbatim samples, followed by a byte no subframe header
// has; that frame's CRC-16 made to hold again.
std::vector<std::uint8_t> with_false_header(const fixture::Fixture& f, std::size_t of_frame, std::size_t offset) {
    std::vector<std::uint8_t> bytes = f.bytes;
    std::copy_n(f.bytes.begin() + static_cast<long>(f.frame_offsets[of_frame]), 8, bytes.begin() + static_cast<long>(offset));
    bytes[offset + 8] = 0x80;
    const std::size_t k = static_cast<std::size_t>(
        std::upper_bound(f.frame_offsets.begin(), f.frame_offsets.end(), offset) - f.frame_offsets.begin() - 1);
    fixture::restamp_frame_crc16(bytes, f.frame_offsets[k], fixture::frame_end(f, k));
    return bytes;
}

TEST(DecoderSeek, AFalseHeaderFoundByHalvingSendsDecodingBackToTheFrameItKnew) {
    // A header of the target's frame stands where the first halving looks,
    // in a later frame's samples: the seek starts there, finds it false and
    // the next frame past the target, and goes back to the frame it knew
    // (the first, or after a whole play the target's own), not to the start.
    const fixture::Fixture f = counted_stream();
    const std::size_t frame = f.frame_offsets[1] - f.frame_offsets[0];
    struct Case {
        bool played;  // the whole stream, before the seek
        std::size_t target_frame;
        std::size_t most_frames_read;
    };
    for (const Case& c : {Case{false, 2, 7}, Case{true, 8, 5}}) {
        const std::size_t known = c.played ? f.frame_offsets[c.target_frame] : f.frame_offsets[0];
        const std::vector<std::uint8_t> bytes = with_false_header(f, c.target_frame, known + (f.bytes.size() - known) / 2);
        const std::vector<std::uint8_t> all = fixture::reference_decode(bytes).all_pcm();
        fixture::OpenFile file(bytes);
        ASSERT_TRUE((file.open() == 0));
        testing::internal::CaptureStdout();
        const bool played_whole = !c.played || fixture::rest_of(file.decoder()) == all;
        const std::uint64_t target = c.target_frame * 65536 + 100;
        const std::uint64_t before = standin_byte_bytes_read(&file.ctx().byte_stream);
        file.decoder().seek(target);
        const bool first = file.decoder().next_packet();
        const std::uint64_t read = standin_byte_bytes_read(&file.ctx().byte_stream) - before;
        std::vector<std::uint8_t> got = fixture::pcm_of(file.decoder());
        const std::vector<std::uint8_t> rest = fixture::rest_of(file.decoder());
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(played_whole) << c.target_frame;
        ASSERT_TRUE(first) << c.target_frame;
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_TRUE(got == std::vector<std::uint8_t>(all.begin() + static_cast<long>(target * 4), all.end())) << c.target_frame;
        EXPECT_LE(read, c.most_frames_read * frame) << c.target_frame;
    }
}

TEST(DecoderSeek, ARestartAtTheFirstFrameSkipsAFrameAmongTheMetadata) {
    // A stream of one counted frame, behind an APPLICATION block that holds
    // a whole frame of another such stream: a seek into it restarts at the
    // first frame, which the metadata ends before.
    fixture::StreamShape shape = fixture::shaped(16, 2, 65536, 1000);
    shape.seed = 2;
    const fixture::Fixture other = fixture::make_verbatim(shape);
    shape.samples = 40000;
    shape.seed = 1;
    const fixture::Fixture f = fixture::make_verbatim(shape);
    fixture::RawBlock application;
    application.type = fixture::kBlockApplication;
    application.payload = {'t', 'e', 's', 't'};
    application.payload.insert(application.payload.end(), other.bytes.begin() + static_cast<long>(other.frame_offsets[0]),
                               other.bytes.end());
    std::vector<fixture::RawBlock> blocks = fixture::metadata_blocks(f.bytes);
    blocks.push_back(application);
    const std::vector<std::uint8_t> bytes = fixture::with_metadata(f, blocks);
    const std::vector<std::uint8_t> all = fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16);
    for (const std::uint64_t target : {std::uint64_t{500}, std::uint64_t{39999}}) {
        fixture::OpenFile file(bytes);
        ASSERT_TRUE((file.open() == 0));
        file.decoder().seek(target);
        EXPECT_TRUE(fixture::rest_of(file.decoder()) == std::vector<std::uint8_t>(all.begin() + static_cast<long>(target * 4), all.end()))
            << target;
    }
}

TEST(DecoderSeek, ASeekAtTheOpenFillsTheFrameLostAfterTheTarget) {
    // The first frames handed over come from libFLAC's seek; the frame after
    // the target's is missing, its place proven by the next frame's number.
    const fixture::Fixture f = small_fixture(16, 2, 40000, 4096);
    std::vector<std::uint8_t> bytes = f.bytes;
    bytes.erase(bytes.begin() + static_cast<long>(f.frame_offsets[5]), bytes.begin() + static_cast<long>(f.frame_offsets[6]));
    const std::vector<std::uint8_t> want = fixture::reference_decode(f.bytes).pcm_with_silence({5});
    for (const std::uint64_t target : {std::uint64_t{4 * 4096 + 100}, std::uint64_t{3 * 4096 + 100}}) {
        fixture::OpenFile file(bytes);
        ASSERT_TRUE((file.open() == 0));
        testing::internal::CaptureStdout();
        file.decoder().seek(target);
        const std::vector<std::uint8_t> got = fixture::rest_of(file.decoder());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(got.size(), want.size() - target * 4) << target;
        EXPECT_TRUE(got == std::vector<std::uint8_t>(want.begin() + static_cast<long>(target * 4), want.end())) << target;
    }
}

TEST(DecoderSeek, ASeekReadsFromTheNearestFrameItKnows) {
    // Counted frames: back to an early frame and on to a late one after ten
    // frames played, which the index knows; straight onto a frame's first
    // sample from the open. Each halving starts at the nearest known frame.
    const fixture::Fixture f = counted_stream();
    const std::vector<std::uint8_t> all = fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16);
    const std::size_t frame = f.frame_offsets[1] - f.frame_offsets[0];
    struct Step {
        std::uint64_t target;
        std::size_t most_frames_read;
    };
    struct Case {
        const char* what;
        int packets;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"ten frames played, back, then on", 10, {{1 * 65536 + 5, 3}, {9 * 65536 + 5, 2}}},
        {"onto a frame's first sample from the open", 0, {{9 * 65536, 4}}},
    };
    for (const Case& c : cases) {
        fixture::OpenFile file(f.bytes);
        ASSERT_TRUE((file.open() == 0));
        for (int i = 0; i < c.packets; ++i) {
            ASSERT_TRUE(file.decoder().next_packet()) << c.what;
        }
        for (const Step& step : c.steps) {
            const std::uint64_t before = standin_byte_bytes_read(&file.ctx().byte_stream);
            standin_byte_operation_calls_reset();
            file.decoder().seek(step.target);
            ASSERT_TRUE(file.decoder().next_packet()) << c.what << ", " << step.target;
            const std::uint64_t read = standin_byte_bytes_read(&file.ctx().byte_stream) - before;
            EXPECT_LE(read, step.most_frames_read * frame) << c.what << ", " << step.target;
            // The search reads kibibytes at a time, not a header's worth.
            EXPECT_LE(static_cast<std::uint64_t>(standin_byte_operation_calls(STANDIN_BYTE_READ)), read / 1024)
                << c.what << ", " << step.target;
            const std::vector<std::uint8_t> got = fixture::pcm_of(file.decoder());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin() + static_cast<long>(step.target * 4)))
                << c.what << ", " << step.target;
        }
    }
    // A seek libFLAC cannot carry out (damage at its target) leaves no trace
    // on the next one, which libFLAC carries out reading what it reads on a
    // file just opened.
    const fixture::Fixture g = small_fixture(16, 2, 441000, 4096);
    const std::vector<std::uint8_t> damaged = fixture::damage_frame_crc(g, 20);
    const std::uint64_t target = 90 * 4096 + 100;
    std::uint64_t read[2] = {0, 0};
    for (const bool after_failed_seek : {false, true}) {
        fixture::OpenFile file(damaged);
        ASSERT_TRUE((file.open() == 0));
        testing::internal::CaptureStdout();
        if (after_failed_seek) {
            file.decoder().seek(20 * 4096 + 100);
        }
        const std::uint64_t before = standin_byte_bytes_read(&file.ctx().byte_stream);
        file.decoder().seek(target);
        const bool delivered = file.decoder().next_packet() && file.decoder().next_packet();
        read[after_failed_seek] = standin_byte_bytes_read(&file.ctx().byte_stream) - before;
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(delivered) << after_failed_seek;
    }
    EXPECT_GT(read[0], 0u);
    EXPECT_LE(read[1], read[0]);
}

TEST(DecoderIo, AHostFailureEndsDecodingForGood) {
    // A failed read (empty, or failing), seek, tell or size. Whatever is
    // pending may still arrive, then nothing, and no seek brings decoding back.
    struct Case {
        const char* what;
        void (*arm)();
    };
    const Case cases[] = {
        {"empty read", [] { standin_fail_byte_read_at(1, 0); }},
        {"failed read", [] { standin_fail_byte_read_at(1, -1); }},
        {"seek", [] { standin_fail_byte_seek_at(1); }},
        {"tell", [] { standin_fail_byte_tell_at(1); }},
        {"size", [] { standin_fail_handle_size_at(1); }},
    };
    // Large enough that libFLAC holds only part of it in its buffer.
    const fixture::Fixture f = small_fixture(16, 2, 300000, 4096);
    const std::size_t whole = f.pcm.size() * 2;
    for (const Case& c : cases) {
        fixture::OpenFile file(f.bytes);
        ASSERT_TRUE((file.open() == 0));
        ASSERT_TRUE(file.decoder().next_packet());
        c.arm();
        file.decoder().seek(100000);  // the seek's own calls meet the failure first
        const std::size_t after = fixture::rest_of(file.decoder()).size();
        EXPECT_LT(after, whole / 2) << c.what;
        file.decoder().seek(0);
        EXPECT_FALSE(file.decoder().next_packet()) << c.what;
    }
}

TEST(DecoderIo, LibflacsRewindAfterABadFrameIsRefusedSoTheDecodersRestartIsTheOnlyMove) {
    // Verbatim frames longer than libFLAC's buffer: when one fails its
    // CRC-16, libFLAC would go back to it through the seek callback. The
    // decoder has met the damage first and refuses; its own searches and
    // restarts are the only host seeks: from the end of the last intact
    // frame to the first damaged one, then on from each damaged frame, the
    // looks each frame found after damage has its body checked with (at its
    // second subframe and at its end, there and back), and the look at the
    // header after the frame found (there and back; none when it is the
    // last frame and ends the file).
    const fixture::Fixture f = fixture::make_verbatim(fixture::shaped(16, 2, 16384, 16384 * 6));
    for (const std::size_t damaged : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
        std::vector<std::uint8_t> bytes = f.bytes;
        for (std::size_t k = 1; k <= damaged; ++k) {
            fixture::flip_byte(bytes, f.frame_offsets[k] + 1000);
        }
        fixture::OpenFile file(bytes);
        ASSERT_TRUE((file.open() == 0));
        standin_byte_operation_calls_reset();
        testing::internal::CaptureStdout();
        const std::size_t delivered = fixture::rest_of(file.decoder()).size();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(delivered, f.pcm.size() * 2) << damaged;
        const int searches = damaged == 0 ? 0 : 1 + static_cast<int>(damaged);
        const bool found_last = damaged + 1 == f.frame_offsets.size() - 1;
        const int body_looks = damaged == 0 ? 0 : 2 * (searches - 1);
        EXPECT_EQ(standin_byte_operation_calls(STANDIN_BYTE_SEEK),
                  2 * searches + 2 * body_looks + (damaged == 0 || found_last ? 0 : 2))
            << damaged;
    }
}

TEST(DecoderIo, AFailedSeekOfTheRecoveryAfterDamageEndsDecodingForGood) {
    // After a damaged frame decoding starts again at the end of the last
    // intact one: that host seek is the only one of the play.
    const fixture::Fixture f = small_fixture(16, 2);
    fixture::OpenFile file(fixture::damage_frame_crc(f, 4));
    ASSERT_TRUE((file.open() == 0));
    standin_fail_byte_seek_at(1);
    testing::internal::CaptureStdout();
    const std::size_t delivered = fixture::rest_of(file.decoder()).size();
    testing::internal::GetCapturedStdout();
    standin_fail_byte_seek_at(0);
    EXPECT_LE(delivered, 5u * 1024 * 4);
    file.decoder().seek(0);
    EXPECT_FALSE(file.decoder().next_packet());
    EXPECT_FALSE(file.decoder().next_packet());
}

}  // namespace
