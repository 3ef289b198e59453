// Streams whose frames have no STREAMINFO before them, through the built
// module: frames with no marker at all (a capture, a pipe), a marker with
// no STREAMINFO, and a STREAMINFO libFLAC cannot read. Each plays, seeks
// and reports the duration the same stream does behind a STREAMINFO that
// states no total; a first frame that leaves its rate or depth to
// STREAMINFO fails the open.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/host_records.h"
#include "standin/ctformat/standin_format.h"
#include "standin/driver/media_file.h"
#include "tests/support/fixture_encoder.h"
#include "tests/support/host_failures.h"
#include "tests/support/player.h"
#include "tests/support/plugin_session.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

int probe_score(const Bytes& bytes) {
    fixture::load_plugin();
    int score = 0;
    standin::probe_formats(bytes.data(),
                           static_cast<std::int32_t>(std::min<std::size_t>(bytes.size(), standin::kProbeBytes)),
                           &score);
    return score;
}

// The marker and the stream's blocks other than STREAMINFO, then its frames.
Bytes without_stream_info(const fixture::Fixture& f) {
    std::vector<fixture::RawBlock> others;
    for (const fixture::RawBlock& b : fixture::metadata_blocks(f.bytes)) {
        if (b.type != fixture::kBlockStreamInfo) {
            others.push_back(b);
        }
    }
    return fixture::with_metadata(f, others);
}

// The stream with its STREAMINFO block one byte short of its fields, the
// MD5's last: libFLAC cannot read it.
Bytes with_short_stream_info(const fixture::Fixture& f) {
    std::vector<fixture::RawBlock> blocks = fixture::metadata_blocks(f.bytes);
    blocks.at(0).payload.pop_back();
    return fixture::with_metadata(f, blocks);
}

struct Shape {
    const char* what;
    fixture::Fixture f;
};

std::vector<Shape> shapes() {
    fixture::StreamShape tagged = fixture::shaped(16, 2, 4096, 44100 * 3 + 77);
    tagged.comments = {"TITLE=No STREAMINFO"};
    return {
        {"16-bit stereo, 4,096-sample blocks, tags", fixture::make(tagged)},
        {"24-bit mono, 4,608-sample blocks, a short last frame", fixture::make(fixture::shaped(24, 1, 4608, 4608 * 20 + 1))},
        {"8-bit, 6 channels, 1,152-sample blocks", fixture::make(fixture::shaped(8, 6, 1152, 30000))},
        {"65,536-sample blocks", fixture::make_verbatim(fixture::shaped(16, 1, 65536, 3 * 65536 + 500))},
        {"frames numbered by sample", fixture::make_verbatim(fixture::shaped(16, 2, 1000, 20000), true)},
    };
}

struct Case {
    std::string what;
    Bytes bytes;
    Bytes reference;  // the same frames behind a STREAMINFO that states no total
    int score;
};

std::vector<Case> cases() {
    std::vector<Case> all;
    const std::vector<Shape> made = shapes();
    for (const Shape& s : made) {
        const Bytes reference = fixture::with_stream_info_total(s.f.bytes, 0);
        all.push_back({std::string("no marker, ") + s.what, fixture::frames_only(s.f), reference, 1});
        all.push_back({std::string("no STREAMINFO, ") + s.what, without_stream_info(s.f), reference, 100});
        all.push_back({std::string("a short STREAMINFO, ") + s.what, with_short_stream_info(s.f), reference, 100});
    }
    const fixture::Fixture& longer = made[0].f;
    all.push_back({"no marker, cut out of a longer stream", fixture::frames_only(longer, 3),
                   fixture::with_stream_info_total(fixture::without_frames(longer, 0, 3), 0), 1});
    // The first frame damaged, its header (CRC-8 holding) of 48 kHz: the
    // stream is the first verified frame's, and the damaged frame's place
    // is silence as behind STREAMINFO.
    fixture::Fixture damaged = longer;
    const std::size_t first = damaged.frame_offsets[0];
    damaged.bytes[first + 2] = static_cast<std::uint8_t>((damaged.bytes[first + 2] & 0xF0) | 10);
    fixture::restamp_frame_header_crc8(damaged.bytes, first, first + 5);
    all.push_back({"no marker, the first frame damaged, its header of another rate", fixture::frames_only(damaged),
                   fixture::with_stream_info_total(damaged.bytes, 0), 1});
    // Damaged, its header leaving the rate to STREAMINFO: it is not the
    // first verified frame, so it does not fail the open.
    damaged.bytes = fixture::with_header_leaving(longer.bytes, longer, 0, fixture::LeftToStreamInfo::kRate);
    fixture::flip_byte(damaged.bytes, fixture::frame_end(longer, 0) - 1);
    all.push_back({"no marker, the first frame damaged, leaving its rate to STREAMINFO", fixture::frames_only(damaged),
                   fixture::with_stream_info_total(damaged.bytes, 0), 1});
    return all;
}

TEST(FramesWithoutStreamInfo, PlaySeekAndLastAsBehindAStreamInfoThatStatesNoTotal) {
    for (const Case& c : cases()) {
        EXPECT_EQ(probe_score(c.bytes), c.score) << c.what;
        const fixture::Play want = fixture::play(c.reference, fixture::whole_play());
        ASSERT_EQ(want.header_result, 0) << c.what;
        ASSERT_GT(want.duration, 0) << c.what;
        const fixture::Play got = fixture::play(c.bytes, fixture::whole_play());
        EXPECT_EQ(fixture::fault_in(got), "") << c.what;
        EXPECT_EQ(got.header_result, 0) << c.what;
        EXPECT_EQ(got.duration, want.duration) << c.what;
        EXPECT_TRUE(got.steps == want.steps) << c.what;
        EXPECT_EQ(got.packets.size(), want.packets.size()) << c.what;
        EXPECT_TRUE(got.packets == want.packets) << c.what;
    }
}

TEST(FramesWithoutStreamInfo, TagsBehindAMarkerWithoutStreamInfoStand) {
    const fixture::Fixture f = shapes()[0].f;
    fixture::load_plugin();
    for (const Bytes& bytes : {without_stream_info(f), with_short_stream_info(f)}) {
        standin::MediaFile file;
        ASSERT_EQ(file.open_memory(bytes.data(), bytes.size()), standin::OpenStatus::kOk);
        EXPECT_STREQ(file.context()->title, "No STREAMINFO");
    }
}

TEST(FramesWithoutStreamInfo, AFirstFrameLeavingItsRateOrDepthToStreamInfoFailsTheOpen) {
    const fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 4096, 44100));
    for (const fixture::LeftToStreamInfo left : {fixture::LeftToStreamInfo::kRate, fixture::LeftToStreamInfo::kDepth}) {
        const Bytes leaving = fixture::with_header_leaving(f.bytes, f, 0, left);
        fixture::Fixture changed = f;
        changed.bytes = leaving;
        const std::string what = left == fixture::LeftToStreamInfo::kRate ? "rate" : "depth";
        for (const Bytes& bytes : {fixture::frames_only(changed), without_stream_info(changed)}) {
            const fixture::Play d = fixture::play(bytes);
            EXPECT_EQ(fixture::fault_in(d), "") << what;
            EXPECT_EQ(d.header_result, -1) << what;
            EXPECT_TRUE(d.packets.empty()) << what;
            EXPECT_EQ(d.releases, 1) << what;
        }
        // Behind its STREAMINFO the same stream plays.
        EXPECT_EQ(fixture::play(leaving).header_result, 0) << what;
    }
}

// ADTS AAC shares the frame sync code: 0xFFF9 begins an MPEG-2 ADTS frame
// without CRC. A stream of them, frame_bytes each, of this profile, rate
// index and channel configuration, the two copyright identification bits
// and the buffer fullness field as given, and noise for the payload. Read
// as a FLAC header, the copyright bits are two of the depth's code.
Bytes adts_stream(std::uint32_t frame_bytes, unsigned profile, unsigned rate_index, unsigned channels,
                  unsigned copyright, std::uint32_t fullness, std::uint32_t seed) {
    Bytes bytes;
    std::uint32_t noise = seed;
    while (bytes.size() < 3 * 1024) {
        const std::uint8_t header[7] = {
            0xFF, 0xF9, static_cast<std::uint8_t>((profile << 6) | (rate_index << 2) | (channels >> 2)),
            static_cast<std::uint8_t>(((channels & 3) << 6) | (copyright << 2) | (frame_bytes >> 11)),
            static_cast<std::uint8_t>(frame_bytes >> 3),
            static_cast<std::uint8_t>(((frame_bytes & 7) << 5) | (fullness >> 6)),
            static_cast<std::uint8_t>((fullness & 0x3F) << 2)};
        bytes.insert(bytes.end(), header, header + 7);
        for (std::uint32_t k = 7; k < frame_bytes; ++k) {
            noise = noise * 1103515245u + 12345u;
            bytes.push_back(static_cast<std::uint8_t>(noise >> 23));
        }
    }
    return bytes;
}

// The probe of a demuxer of ADTS AAC as a host may have one: three frames
// in a row, each where the length of the one before says.
int aac_probe(HostProbeData* probe) {
    std::int32_t at = 0;
    for (int frames = 0; frames < 3; ++frames) {
        if (at + 7 > probe->buf_size) {
            return 0;
        }
        const std::uint8_t* p = probe->buf + at;
        if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) {
            return 0;
        }
        const std::int32_t length = ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
        if (length < 7) {
            return 0;
        }
        at += length;
    }
    return 50;
}

// Read header's result for the bytes, handed to the demuxer whatever its
// probe says.
int open_without_probe(const HostInputFormat* format, const Bytes& bytes) {
    HostFormatContext* ctx = standin_context_new(format->priv_data_size);
    standin_byte_open_memory(&ctx->byte_stream, bytes.data(), bytes.size());
    const int result = format->read_header(ctx, nullptr);
    format->read_close(ctx);
    standin_context_free(ctx);
    return result;
}

TEST(FramesWithoutStreamInfo, AdtsDataScoresAtMost1AndLosesToAnAacDemuxer) {
    fixture::load_plugin();
    const HostInputFormat* flac = nullptr;
    for (int i = 0; i < standin_input_format_count(); ++i) {
        if (std::string(standin_input_format_at(i)->name) == "flac_decore") {
            flac = standin_input_format_at(i);
        }
    }
    ASSERT_NE(flac, nullptr);
    // Every profile, rate, channel configuration and copyright bits over a
    // few lengths and fullness fields: one header in 256 is a FLAC header
    // whose CRC-8 holds by chance.
    int scored = 0;
    int forged = 0;
    for (unsigned profile = 0; profile < 4; ++profile) {
        for (unsigned rate_index = 0; rate_index < 13; ++rate_index) {
            for (unsigned channels = 1; channels < 8; ++channels) {
                for (const std::uint32_t length : {371u, 777u}) {
                    for (std::uint32_t fields = 0; fields < 4 * 8; ++fields) {
                        const std::uint32_t fullness = (fields % 8) * 256 + 7;
                        const Bytes bytes = adts_stream(length, profile, rate_index, channels, fields / 8, fullness,
                                                        length + fullness);
                        HostProbeData probe{nullptr, bytes.data(), 2048};
                        const int score = flac->probe(&probe);
                        EXPECT_LE(score, 1) << profile << " " << rate_index << " " << channels << " " << length;
                        if (score == 0) {
                            continue;
                        }
                        // The host takes the best score.
                        ++scored;
                        EXPECT_GT(aac_probe(&probe), score);
                        forged += open_without_probe(flac, bytes) == 0 ? 1 : 0;
                        // Nor when every frame's last two bytes are its
                        // CRC-16, its header repeated in the next: no frame
                        // is numbered after the one before.
                        Bytes stamped = bytes;
                        for (std::size_t at = 0; at + length <= stamped.size(); at += length) {
                            fixture::restamp_frame_crc16(stamped, at, at + length);
                        }
                        stamped.resize(stamped.size() - 1);
                        forged += open_without_probe(flac, stamped) == 0 ? 1 : 0;
                    }
                }
            }
        }
    }
    // Some do score 1; none plays as FLAC even when handed to the plugin.
    EXPECT_GT(scored, 0);
    EXPECT_EQ(forged, 0);
}

using fixture::kHostOperations;
using Operation = fixture::HostOperation;

// Each call of each host operation in a play of bytes, failing in turn: every
// play must be one fault_in_failed_play lets pass against the play without
// failures; with open_must_fail, a play of the open alone, whose every
// failure fails it.
void sweep_host_failures(const std::string& what, const Bytes& bytes, const fixture::PlayOptions& options,
                         bool open_must_fail) {
    standin_byte_operation_calls_reset();
    const fixture::Play reference = fixture::play(bytes, options);
    ASSERT_EQ(reference.header_result, 0) << what;
    int calls[4];
    for (int op = 0; op < 4; ++op) {
        calls[op] = standin_byte_operation_calls(op);
    }
    for (const Operation& operation : kHostOperations) {
        ASSERT_GT(calls[operation.counted], 0) << what << ", " << operation.name;
        for (int n = 1; n <= calls[operation.counted]; ++n) {
            operation.fail_at(n);
            testing::internal::CaptureStdout();
            const fixture::Play failed = fixture::play(bytes, options);
            testing::internal::GetCapturedStdout();
            operation.fail_at(0);
            const std::string at = what + ", " + operation.name + " at call " + std::to_string(n);
            EXPECT_EQ(fixture::fault_in_failed_play(failed, reference), "") << at;
            if (open_must_fail) {
                EXPECT_LT(failed.header_result, 0) << at;
            }
        }
    }
}

TEST(FramesWithoutStreamInfo, AFailingHostCallFailsTheOpenOrEndsThePlayAsForAnyStream) {
    fixture::load_plugin();
    fixture::StreamShape shape = fixture::shaped(16, 2, 1152, 44100);
    shape.comments = {"TITLE=t"};
    const fixture::Fixture f = fixture::make(shape);
    const struct {
        const char* what;
        Bytes bytes;
    } inputs[] = {{"no marker", fixture::frames_only(f)},
                  {"no STREAMINFO", without_stream_info(f)},
                  {"a short STREAMINFO", with_short_stream_info(f)}};
    for (const auto& input : inputs) {
        sweep_host_failures(input.what, input.bytes, fixture::up_to(0), true);
    }
    sweep_host_failures("no marker, a whole play", inputs[0].bytes, fixture::whole_play(), false);
}

}  // namespace
