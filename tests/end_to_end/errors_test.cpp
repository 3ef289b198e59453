// What the host sees of damaged and foreign files, and of its own failures.
#include <gtest/gtest.h>

#include "standin/ctformat/standin_format.h"
#include "tests/support/fixture_encoder.h"
#include "tests/support/plugin_session.h"
#include "tests/support/reference_decoder.h"

namespace {

fixture::Fixture plain(std::uint64_t samples = 40000) {
    fixture::StreamShape shape;
    shape.samples = samples;
    shape.blocksize = 4096;
    return fixture::make(shape);
}

TEST(Errors, DamagedFrameEndsTheFileAfterTheGoodFrames) {
    const fixture::Fixture f = plain();
    const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
    struct Case {
        std::size_t frame;
        const char* console;
    };
    const Case cases[] = {
        {0, fixture::kCrcMismatchLine},
        {4, ""},  // later errors are quiet
        {f.frame_offsets.size() - 1, ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        const fixture::Delivery d = fixture::deliver_all(fixture::damage_frame_crc(f, c.frame));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console) << "frame " << c.frame;
        EXPECT_EQ(d.final_result, -1);
        ASSERT_EQ(d.packets.size(), c.frame) << "frame " << c.frame;
        for (std::size_t i = 0; i < d.packets.size(); ++i) {
            EXPECT_EQ(d.packets[i], ref.frames[i].pcm);
        }
        EXPECT_EQ(d.releases, 1);
        EXPECT_EQ(d.misuses, 0);
    }
}

TEST(Errors, NoFrameAfterTheFirstErrorEvenAfterASeek) {
    const fixture::Fixture f = plain();
    fixture::load_plugin();
    const std::vector<std::uint8_t> bytes = fixture::damage_frame_crc(f, 3);
    standin::MediaFile file;
    ASSERT_EQ(file.open_memory(bytes.data(), bytes.size()), standin::OpenStatus::kOk);
    std::vector<std::uint8_t> pcm;
    int packets = 0;
    while (file.read_packet(&pcm) > 0) {
        ++packets;
    }
    EXPECT_EQ(packets, 3);
    file.seek(0);
    EXPECT_EQ(file.read_packet(&pcm), -1);
}

TEST(Errors, HostFailures) {
    const fixture::Fixture f = plain();
    fixture::load_plugin();
    {
        standin::MediaFile file;
        standin_fail_new_stream_at(1);
        EXPECT_EQ(file.open_memory(f.bytes.data(), f.bytes.size()), standin::OpenStatus::kOpenFailed);
        EXPECT_EQ(file.header_result(), -5);
        file.close();
        EXPECT_EQ(file.stream_releases(), 1);
    }
    {
        standin::MediaFile file;
        ASSERT_EQ(file.open_memory(f.bytes.data(), f.bytes.size()), standin::OpenStatus::kOk);
        std::vector<std::uint8_t> pcm;
        standin_fail_new_packet_at(2);
        EXPECT_GT(file.read_packet(&pcm), 0);
        EXPECT_EQ(file.read_packet(&pcm), -2);
        file.close();
        EXPECT_EQ(file.stream_releases(), 1);
        EXPECT_EQ(file.stream_misuses(), 0);
    }
}

TEST(Errors, ForeignAndBrokenFiles) {
    fixture::StreamShape shape;
    shape.samples = 10000;
    fixture::RawBlock padding;
    padding.type = fixture::kBlockPadding;
    padding.payload.resize(10000);
    shape.extra_blocks = {padding};
    const fixture::Fixture padded = fixture::make(shape);
    std::vector<std::uint8_t> marker_then_noise = {'f', 'L', 'a', 'C'};
    marker_then_noise.resize(3000, 0x20);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"marker then text", marker_then_noise},
        {"cut inside a long padding block", fixture::cut(padded.bytes, 3000)},
    };
    fixture::load_plugin();
    for (const Case& c : cases) {
        standin::MediaFile file;
        const standin::OpenStatus status = file.open_memory(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(status, standin::OpenStatus::kOpenFailed) << c.what;
        EXPECT_EQ(file.header_result(), -1) << c.what;
        EXPECT_EQ(file.stream(), nullptr) << c.what;
        file.close();
        EXPECT_EQ(file.stream_releases(), 1) << c.what;
    }
    // Not FLAC at all: no demuxer takes it, and nothing is opened.
    standin::MediaFile file;
    const std::vector<std::uint8_t> text(4000, 'a');
    EXPECT_EQ(file.open_memory(text.data(), text.size()), standin::OpenStatus::kNotRecognised);
}

TEST(Errors, CutAtEveryFrameBoundaryDeliversTheWholeFramesBefore) {
    const fixture::Fixture f = plain(20000);
    const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
    ASSERT_TRUE(ref.ok);
    for (std::size_t k = 1; k < f.frame_offsets.size(); ++k) {
        const fixture::Delivery d = fixture::deliver_all(fixture::cut(f.bytes, f.frame_offsets[k]));
        ASSERT_EQ(d.packets.size(), k) << "cut before frame " << k;
        for (std::size_t i = 0; i < k; ++i) {
            EXPECT_EQ(d.packets[i], ref.frames[i].pcm) << "cut before frame " << k << ", packet " << i;
        }
        EXPECT_EQ(d.final_result, -1);
        EXPECT_EQ(d.releases, 1);
    }
}

}  // namespace
