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

}  // namespace
