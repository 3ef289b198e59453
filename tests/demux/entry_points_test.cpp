// The demuxer's entry points called directly, on stand-in host contexts over
// memory streams: what they write, the quiet sequence, and every failure path.
#include <gtest/gtest.h>

#include <cstring>

#include "demux/decore_context.h"
#include "decoder/decore_decoder.h"
#include "demux/entry_points.h"
#include "standin/ctformat/standin_format.h"
#include "tests/support/fixture_encoder.h"
#include "tests/support/open_file.h"
#include "tests/support/reference_decoder.h"

namespace {

using fixture::OpenFile;

fixture::Fixture stereo(std::uint64_t samples = 110250, unsigned blocksize = 4096, bool stated = true) {
    fixture::StreamShape shape;
    shape.samples = samples;
    shape.blocksize = blocksize;
    shape.state_total_samples = stated;
    return fixture::make(shape);
}

TEST(ReadHeader, DescribesTheStream) {
    OpenFile f(stereo().bytes);
    ASSERT_EQ(f.open(), 0);
    ASSERT_EQ(f.ctx().stream_count, 1);
    const HostStream& s = *standin_context_stream(&f.ctx(), 0);
    EXPECT_EQ(s.codec_kind, 1);
    EXPECT_EQ(s.sample_rate, 44100);
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.codec_tag, 0x63616C66u);
    EXPECT_EQ(std::memcmp(&s.codec_tag, "flac", 4), 0);
    EXPECT_EQ(s.codec_type, 1);
    EXPECT_EQ(s.codec_id, 0xF0464C44u);
    EXPECT_EQ(s.start_time, 0);
    EXPECT_EQ(s.duration, 2500000);  // 110,250 samples at 44.1 kHz
    EXPECT_EQ(s.time_base_flag, 1);
    EXPECT_EQ(f.ctx().duration, 2500000);
}

TEST(ReadHeader, UnstatedLengthIsMeasuredOrStaysUnknown) {
    const fixture::Fixture unstated = stereo(50000, 4096, false);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::int64_t duration;
    };
    const Case cases[] = {
        {"measured from the last frame", unstated.bytes, 1133786},  // 50,000 samples at 44.1 kHz
        {"a damaged last frame", fixture::damage_frame_crc(unstated, unstated.frame_offsets.size() - 1), 0},
    };
    for (const Case& c : cases) {
        OpenFile f(c.bytes);
        ASSERT_EQ(f.open(), 0) << c.what;
        EXPECT_EQ(standin_context_stream(&f.ctx(), 0)->duration, c.duration) << c.what;
        EXPECT_EQ(f.ctx().duration, c.duration) << c.what;
    }
}

TEST(ReadHeader, OnlyAStreamThatDoesNotStateItsLengthIsMeasured) {
    // The same bytes but for STREAMINFO's total: the open of the one that
    // states it makes no host call the other does not.
    const std::vector<std::uint8_t> stated = stereo(50000).bytes;
    std::vector<std::uint8_t> unstated = stated;
    // The 36-bit total: the low 4 bits of STREAMINFO's byte 13, then bytes 14 to 17.
    unstated[8 + 13] &= 0xF0;
    std::fill(unstated.begin() + 8 + 14, unstated.begin() + 8 + 18, 0);
    std::int32_t calls[2] = {};
    std::int64_t durations[2] = {};
    for (int i = 0; i < 2; ++i) {
        OpenFile f(i == 0 ? stated : unstated);
        ASSERT_EQ(f.open(), 0);
        calls[i] = standin_byte_call_count(&f.ctx().byte_stream);
        durations[i] = f.ctx().duration;
    }
    EXPECT_EQ(durations[0], 1133786);
    EXPECT_EQ(durations[1], durations[0]);
    // tell, the handle and its size, a seek to the tail, one read, the seek back.
    EXPECT_EQ(calls[1] - calls[0], 6);
}

TEST(ReadHeader, AFailedOpenKeepsWhatItMadeUntilTheCloseReleasesTheStreamOnce) {
    // The close's checks are OpenFile's: one release, no misuse.
    fixture::StreamShape padded_shape;
    padded_shape.samples = 10000;
    fixture::RawBlock padding;
    padding.type = fixture::kBlockPadding;
    padding.payload.resize(10000);
    padded_shape.extra_blocks = {padding};
    const fixture::Fixture padded = fixture::make(padded_shape);
    std::vector<std::uint8_t> marker_then_text = {'f', 'L', 'a', 'C'};
    marker_then_text.resize(3000, 0x20);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool host_gives_no_stream;
        int result;
    };
    const Case cases[] = {
        {"no bytes", {}, false, -1},
        {"the marker alone", {'f', 'L', 'a', 'C'}, false, -1},
        {"not FLAC", std::vector<std::uint8_t>(3000, 'x'), false, -1},
        {"the marker, then text", marker_then_text, false, -1},
        {"cut inside a long padding block", fixture::cut(padded.bytes, 3000), false, -1},
        {"no stream from the host", stereo().bytes, true, -5},
    };
    for (const Case& c : cases) {
        OpenFile f(c.bytes);
        if (c.host_gives_no_stream) {
            standin_fail_new_stream_at(1);
        }
        EXPECT_EQ(f.open(), c.result) << c.what;
        EXPECT_EQ(f.ctx().stream_count, 0) << c.what;
        EXPECT_NE(f.decore().source, nullptr) << c.what;
        EXPECT_NE(f.decore().decoder, nullptr) << c.what;
        EXPECT_EQ(standin_byte_release_count(&f.ctx().byte_stream), 0) << c.what;
    }
}

TEST(ReadPacket, OnlyErrorsOfTheFirstPacketArePrinted) {
    // A CRC error in one frame, met in the first packet after the open, in a
    // later one, or after a seek: every packet but the very first is
    // decoded quietly, and each file plays to its end all the same. 46,667
    // (in 10 microseconds) is sample 20,580, in frame 5.
    fixture::StreamShape shape;
    shape.samples = 110250;
    shape.seek_point_spacing = 4096;
    const fixture::Fixture fx = fixture::make(shape);
    const std::size_t whole = 110250 * 4;
    constexpr std::int64_t kIntoFrame5 = 46667;
    const std::size_t from_frame5 = (110250 - 20580) * 4;
    struct Case {
        std::size_t damaged;
        int packets_before_seek;  // -1: no seek
        std::size_t delivered;    // bytes after the open or the seek
        const char* console;
    };
    const Case cases[] = {
        {0, -1, whole, fixture::kCrcMismatchLine},
        {1, -1, whole, ""},
        {6, 2, from_frame5, ""},
        // The seek comes before the first packet, into the damaged frame:
        // libFLAC's seek fails on it, and the first packet meets it again.
        {5, 0, from_frame5, fixture::kCrcMismatchLine},
    };
    for (const Case& c : cases) {
        OpenFile f(fixture::damage_frame_crc(fx, c.damaged));
        ASSERT_EQ(f.open(), 0);
        testing::internal::CaptureStdout();
        if (c.packets_before_seek >= 0) {
            for (int i = 0; i < c.packets_before_seek; ++i) {
                EXPECT_GT(f.read(), 0) << "frame " << c.damaged;
            }
            flac_decore_read_seek(&f.ctx(), 0, kIntoFrame5);
        }
        std::size_t delivered = 0;
        int size = 0;
        while ((size = f.read()) > 0) {
            delivered += static_cast<std::size_t>(size);
        }
        EXPECT_EQ(size, -1) << "frame " << c.damaged;
        EXPECT_EQ(delivered, c.delivered) << "frame " << c.damaged;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console) << "frame " << c.damaged;
    }
}

TEST(ReadPacket, EveryFrameOnceThenMinusOneForGood) {
    const fixture::Fixture fx = stereo(20000, 4096);
    const fixture::ReferenceStream ref = fixture::reference_decode(fx.bytes);
    OpenFile f(fx.bytes);
    ASSERT_EQ(f.open(), 0);
    for (const fixture::ReferenceFrame& frame : ref.frames) {
        ASSERT_EQ(f.read(), static_cast<int>(frame.pcm.size()));
        EXPECT_EQ(f.packet().size, static_cast<std::int32_t>(frame.pcm.size()));
        EXPECT_EQ(f.payload(), frame.pcm);
    }
    const int calls = standin_new_packet_calls();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.read(), -1);
    }
    EXPECT_EQ(standin_new_packet_calls(), calls);  // no packet for a frame that did not come
}

TEST(ReadPacket, NoPayloadFromTheHostIsMinusTwoAndLeavesTheSizeAlone) {
    OpenFile f(stereo().bytes);
    ASSERT_EQ(f.open(), 0);
    f.packet().size = 4321;
    standin_fail_new_packet_at(1);
    EXPECT_EQ(f.read(), -2);
    EXPECT_EQ(f.packet().size, 4321);
    EXPECT_GT(f.read(), 0);  // the next frame comes as usual
}

TEST(ReadSeek, WritesTheTimestampEveryTimeAndReturnsZero) {
    OpenFile f(stereo().bytes);
    ASSERT_EQ(f.open(), 0);
    for (std::int64_t t : {0LL, 100000LL, -5LL, 250000LL, 99999999LL}) {
        f.ctx().seek_record->seek_timestamp = 0x5555;
        EXPECT_EQ(flac_decore_read_seek(&f.ctx(), 0, t), 0);
        EXPECT_EQ(f.ctx().seek_record->seek_timestamp, t);
    }
}

TEST(ReadTimestamp, ZeroBeforeTheFirstFrameThenFromItsHeader) {
    OpenFile f(stereo().bytes);
    ASSERT_EQ(f.open(), 0);
    std::int64_t position = 882000;
    EXPECT_EQ(flac_decore_read_timestamp(&f.ctx(), 0, &position, 0), 0);
    ASSERT_GT(f.read(), 0);
    EXPECT_EQ(flac_decore_read_timestamp(&f.ctx(), 0, &position, 0), 226);
    EXPECT_EQ(position, 882000);
    position = -882000;
    EXPECT_EQ(flac_decore_read_timestamp(&f.ctx(), 0, &position, 0), -226);
}

TEST(ReadClose, OnAContextNeverOpenedDoesNothing) {
    // A context whose open never ran, from a host that zeroes the private
    // data; its byte stream is open, so a release would show.
    const fixture::Fixture fx = stereo(20000);
    HostFormatContext* ctx = standin_context_new(12);
    std::memset(ctx->priv_data, 0, 12);
    standin_byte_open_memory(&ctx->byte_stream, fx.bytes.data(), fx.bytes.size());
    EXPECT_EQ(flac_decore_read_close(ctx), 0);
    EXPECT_EQ(standin_byte_release_count(&ctx->byte_stream), 0);
    EXPECT_EQ(standin_byte_call_count(&ctx->byte_stream), 0);
    standin_context_free(ctx);
}

}  // namespace
