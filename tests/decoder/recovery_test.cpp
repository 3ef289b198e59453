// Recovery from damage and seeks as the host sees them, through the
// demuxer's entry points: after damage under every coding of a frame
// header's block size and rate, the silence of the narrow depths, where the
// search after damage starts, seeks in streams whose frames are counted,
// the console line, and what a seek's search reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "format/frame_header.h"
#include "standin/ctformat/standin_format.h"
#include "tests/decoder/entry_point_play.h"
#include "tests/support/fixture_encoder.h"
#include "tests/support/open_file.h"
#include "tests/support/reference_decoder.h"

namespace {

using entry_play::from_sample;
using entry_play::read_on;
using entry_play::seek_to;

// Where what was delivered departs from what was wanted; empty when nowhere.
std::string difference(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want) {
    if (got == want) {
        return "";
    }
    const auto at = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    return std::to_string(got.size()) + " bytes, not " + std::to_string(want.size()) + ", first difference at byte " +
           std::to_string(at.first - got.begin());
}

// A byte in the middle of frame k inverted, so that its CRC-16 fails.
void damage_body(std::vector<std::uint8_t>& bytes, const fixture::Fixture& f, std::size_t k) {
    fixture::flip_byte(bytes, (f.frame_offsets[k] + fixture::frame_end(f, k)) / 2);
}

std::vector<std::uint8_t> with_damaged_body(const fixture::Fixture& f, std::size_t k) {
    std::vector<std::uint8_t> bytes = f.bytes;
    damage_body(bytes, f, k);
    return bytes;
}

// Every packet of the file from its open on, the console kept quiet.
std::vector<std::uint8_t> whole_play(const std::vector<std::uint8_t>& bytes) {
    fixture::OpenFile file(bytes);
    testing::internal::CaptureStdout();
    const std::vector<std::uint8_t> got = file.open() == 0 ? read_on(file) : std::vector<std::uint8_t>();
    testing::internal::GetCapturedStdout();
    return got;
}

// Full-scale noise, which no predictor shortens: every frame is about as
// long as its samples stored verbatim.
std::vector<std::int32_t> noise(unsigned bits, unsigned channels, std::uint64_t samples) {
    std::vector<std::int32_t> pcm(static_cast<std::size_t>(samples) * channels);
    std::uint32_t x = 12345;
    for (std::int32_t& s : pcm) {
        x = x * 1664525u + 1013904223u;
        s = static_cast<std::int32_t>(x) >> (32 - bits);
    }
    return pcm;
}

struct HeaderCoding {
    const char* what;
    unsigned blocksize, rate;
    unsigned block_code, rate_code;  // what libFLAC's encoder writes for them
    bool noisy;
};

// Which frame header of f does not hold the codes c names, or empty. The
// last frame, shorter, states its block size as it must.
std::string coding_fault(const fixture::Fixture& f, const HeaderCoding& c) {
    const std::size_t n = f.frame_offsets.size();
    for (std::size_t k = 0; k < n; ++k) {
        const unsigned codes = f.bytes[f.frame_offsets[k] + 2];
        if ((k + 1 < n && codes >> 4 != c.block_code) || (codes & 0x0F) != c.rate_code) {
            return "frame " + std::to_string(k) + " codes " + std::to_string(codes >> 4) + " and " +
                   std::to_string(codes & 0x0F);
        }
    }
    return "";
}

TEST(RecoveryAfterDamage, EveryLaterFrameArrivesWhateverTheHeaderCodingOfBlockSizeAndRate) {
    // Frame 4 of 11 damaged in its body: the search for the next frame reads
    // the headers after it, each coded as the case says, and every later
    // frame arrives at its place after the damaged frame's silence.
    const HeaderCoding cases[] = {
        // Noise makes the frame longer than any frame of a smaller block
        // could be, so that its block size read wrong costs it.
        {"4,608 samples (code 5) at 44.1 kHz (code 9)", 4608, 44100, 5, 9, true},
        {"100 samples in 8 bits (code 6) at 11 kHz in kHz (code 12)", 100, 11000, 6, 12, false},
        {"1,000 samples in 16 bits (code 7) at 11,025 Hz in Hz (code 13)", 1000, 11025, 7, 13, false},
        {"5,000 samples in 16 bits (code 7) at 32,010 Hz in tens of Hz (code 14)", 5000, 32010, 7, 14, true},
        {"100 samples in 8 bits (code 6) at 32,010 Hz in tens of Hz (code 14)", 100, 32010, 6, 14, false},
    };
    for (const HeaderCoding& c : cases) {
        fixture::StreamShape shape = fixture::shaped(16, 2, c.blocksize, 10 * c.blocksize + c.blocksize / 3);
        shape.sample_rate = c.rate;
        if (c.noisy) {
            shape.pcm = noise(16, 2, shape.samples);
        }
        const fixture::Fixture f = fixture::make(shape);
        ASSERT_EQ(coding_fault(f, c), "") << c.what;
        const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
        ASSERT_TRUE(ref.ok) << c.what;
        EXPECT_EQ(difference(whole_play(with_damaged_body(f, 4)), ref.pcm_with_silence({4})), "") << c.what;
    }
}

TEST(RecoveryAfterDamage, TheSilenceOfDepthsFourToSevenIsSixteenBitZeroAndOfEightBitsUnsigned) {
    // Depths 4 to 7 arrive as 16-bit samples shifted up, so their silence is
    // 16-bit zero, as 12 bits' is; only 8 bits arrive unsigned, resting at
    // 0x80. The first frame's place and one in the middle, every byte.
    for (const unsigned bits : {4u, 5u, 6u, 7u, 8u, 12u}) {
        const fixture::Fixture f = fixture::make(fixture::shaped(bits, 2, 1024, 10000));
        const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
        ASSERT_TRUE(ref.ok) << bits;
        const std::size_t frame_bytes = 1024 * (bits == 8 ? 2 : 4);
        for (const std::size_t k : {std::size_t{0}, std::size_t{5}}) {
            const std::vector<std::uint8_t> got = whole_play(with_damaged_body(f, k));
            std::vector<std::uint8_t> want = ref.all_pcm();
            std::fill_n(want.begin() + static_cast<long>(k * frame_bytes), frame_bytes, bits == 8 ? 0x80 : 0x00);
            EXPECT_EQ(difference(got, want), "") << bits << " bits, frame " << k;
        }
    }
}

TEST(RecoveryAfterDamage, TheSearchNeverStartsInsideTheMetadata) {
    // The first frame damaged, and a metadata block that holds a whole
    // intact frame of the stream's format, its header's CRC-8 and its CRC-16
    // holding: the stream's own first frame, or a frame of other samples.
    // The search for the next frame starts where the frames do, so that the
    // copy is never played, and the first frame's place is silence.
    fixture::StreamShape shape = fixture::shaped(16, 2, 1024, 10000);
    const fixture::Fixture f = fixture::make(shape);
    shape.seed = 2;
    const fixture::Fixture other = fixture::make(shape);
    const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
    ASSERT_TRUE(ref.ok);
    struct Case {
        const char* what;
        std::uint8_t type;
        const fixture::Fixture& source;
        std::size_t copy_of;
    };
    const Case cases[] = {
        {"an APPLICATION block holding frame 0", fixture::kBlockApplication, f, 0},
        {"an APPLICATION block holding frame 1 of other samples", fixture::kBlockApplication, other, 1},
        {"a PADDING block holding frame 0 of other samples", fixture::kBlockPadding, other, 0},
    };
    for (const Case& c : cases) {
        fixture::RawBlock block;
        block.type = c.type;
        if (c.type == fixture::kBlockApplication) {
            block.payload = {'t', 'e', 's', 't'};
        }
        block.payload.insert(block.payload.end(), c.source.bytes.begin() + static_cast<long>(c.source.frame_offsets[c.copy_of]),
                             c.source.bytes.begin() + static_cast<long>(fixture::frame_end(c.source, c.copy_of)));
        block.payload.resize(block.payload.size() + 100, 0);
        std::vector<fixture::RawBlock> blocks = fixture::metadata_blocks(f.bytes);
        blocks.push_back(block);
        std::vector<std::uint8_t> bytes = fixture::with_metadata(f, blocks);
        const std::size_t moved = bytes.size() - f.bytes.size();
        ASSERT_TRUE(fixture::reference_decode(bytes).all_pcm() == ref.all_pcm()) << c.what;
        fixture::flip_byte(bytes, moved + (f.frame_offsets[0] + fixture::frame_end(f, 0)) / 2);
        EXPECT_EQ(difference(whole_play(bytes), ref.pcm_with_silence({0})), "") << c.what;
    }
}

// Where each metadata block header of a stream stands, in order.
std::vector<std::size_t> block_headers(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::size_t> at;
    std::size_t p = 4;
    for (;;) {
        at.push_back(p);
        if ((bytes[p] & 0x80) != 0) {
            return at;
        }
        p += 4 + (std::size_t{bytes[p + 1]} << 16 | std::size_t{bytes[p + 2]} << 8 | bytes[p + 3]);
    }
}

void add_to_block_length(std::vector<std::uint8_t>& bytes, std::size_t header, std::size_t more) {
    const std::size_t length = (std::size_t{bytes[header + 1]} << 16 | std::size_t{bytes[header + 2]} << 8 | bytes[header + 3]) + more;
    bytes[header + 1] = static_cast<std::uint8_t>(length >> 16);
    bytes[header + 2] = static_cast<std::uint8_t>(length >> 8);
    bytes[header + 3] = static_cast<std::uint8_t>(length);
}

// Whether a seek to target in a fresh open of a 16-bit stereo stream gives
// what the whole play gave from there: "" or what it gave instead.
std::string play_fault_after_seek(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& play,
                       std::uint64_t target) {
    fixture::OpenFile file(bytes);
    if (file.open() != 0) {
        return "the open failed";
    }
    testing::internal::CaptureStdout();
    file.decoder().seek(target);
    const std::vector<std::uint8_t> got = fixture::rest_of(file.decoder());
    testing::internal::GetCapturedStdout();
    const std::size_t from = std::min(static_cast<std::size_t>(target) * 4, play.size());
    if (got == std::vector<std::uint8_t>(play.begin() + static_cast<std::ptrdiff_t>(from), play.end())) {
        return "";
    }
    return "seek to " + std::to_string(target) + ": " + std::to_string(got.size() / 4) + " samples, " +
           std::to_string((play.size() - from) / 4) + " due";
}

TEST(RecoveryAfterDamage, ASeekIntoTheLastFramesOfAFileCutShortGivesWhatThePlayGivesFromThere) {
    // A stated total of 10,000 samples, a damaged frame early on, and the
    // file cut where frame 9 begins, within a block of the total: the play
    // ends with frame 8, owing nothing. A seek into frame 8 or to its end
    // checks its landing from the first frame, meets the damage again and
    // then only frames already delivered: it owes nothing either.
    const fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 1024, 10000));
    for (const std::size_t damaged : {std::size_t{2}, std::size_t{7}}) {
        std::vector<std::uint8_t> bytes = with_damaged_body(f, damaged);
        bytes.resize(f.frame_offsets[9]);
        const std::vector<std::uint8_t> play = whole_play(bytes);
        ASSERT_EQ(play.size(), 9216u * 4) << damaged;
        for (const std::uint64_t target : {8500, 9000, 9215, 9216, 9999}) {
            EXPECT_EQ(play_fault_after_seek(bytes, play, target), "") << "frame " << damaged << " damaged";
        }
    }
}

TEST(RecoveryAfterDamage, ASeekIntoADamagedEndGivesWhatThePlayGivesFromThere) {
    // A stated total of 10,000 samples in 1,024-sample blocks, the last
    // frame (9,216 on) damaged, or the last three (7,168 on): the play owes
    // the one damaged block its silence, and nothing for a damaged end
    // longer than a block. A seek anywhere gives the play from its target.
    const fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 1024, 10000));
    for (const std::size_t first_damaged : {std::size_t{9}, std::size_t{7}}) {
        std::vector<std::uint8_t> bytes = f.bytes;
        for (std::size_t k = first_damaged; k < f.frame_offsets.size(); ++k) {
            damage_body(bytes, f, k);
        }
        const std::vector<std::uint8_t> play = whole_play(bytes);
        ASSERT_EQ(play.size(), (first_damaged == 9 ? 10000u : 7168u) * 4) << first_damaged;
        for (const std::uint64_t target : {5000, 8000, 9300, 9999}) {
            EXPECT_EQ(play_fault_after_seek(bytes, play, target), "") << "frames from " << first_damaged << " damaged";
        }
    }
}

TEST(CountedSeek, EverySeekGivesTheStreamFromItsTarget) {
    // Seeks after packets, back, several in a row, to the last samples, with
    // the total stated and measured. Frames of 65,536 samples, a size
    // STREAMINFO cannot state, stated as 0 or as 1; and of 4,096-sample
    // blocks stated so, whose numbers count the first frame's block.
    using namespace entry_play;
    const std::vector<const Play*> every_play = {
        &kSomePacketsThenOn,
        &kSomePacketsThenBack,
        &kTwentyPacketsThenBackToAThirdOfASecond,
        &kSeeksInARow,
        &kSeeksInARowEachWithAPacket,
        &kTheLastSample,
        &kTheSampleBeforeTheLast,
        &kSomePacketsThenTheSampleBeforeTheLast,
        &kToTheEndThenTheLastSample,
        &kToTheEndThenTheSampleBeforeTheLast,
    };
    struct Case {
        CountedStream stream;
        const std::vector<const Play*>& plays;
    };
    const std::uint64_t long_blocks = 65536 * 6 + 3000;
    const std::uint64_t short_blocks = 4096 * 30 + 1000;
    const Case cases[] = {
        {{65536, 0, true, long_blocks}, every_play},
        {{65536, 0, false, long_blocks}, every_play},
        {{65536, 1, true, long_blocks}, every_play},
        {{65536, 1, false, long_blocks}, every_play},
        {{4096, 0, true, short_blocks}, every_play},
        {{4096, 1, true, short_blocks}, every_play},
        {{4096, 0, false, short_blocks}, every_play},
        {{4096, 1, false, short_blocks}, every_play},
    };
    for (const Case& c : cases) {
        // A total not stated is measured from the last frame's number times
        // the block the first frame states, plus the last frame's own.
        fixture::OpenFile file(make_counted(c.stream).bytes);
        ASSERT_EQ(file.open(), 0) << name_of(c.stream);
        EXPECT_EQ(file.decoder().parameters().total_samples, c.stream.samples) << name_of(c.stream);
        expect_plays_land(c.stream, c.plays);
    }
}

struct HiddenFramesCase {
    const char* what;
    std::uint8_t last_type;
    std::size_t into_frame;  // the length ends in this frame
    bool at_frame_end;
    bool decoy = false;  // an APPLICATION block holding a frame of other samples first
};

const HiddenFramesCase kHiddenFramesCases[] = {
    {"PADDING longer, into frame 3", fixture::kBlockPadding, 3, false},
    {"PADDING longer, to the end of frame 1", fixture::kBlockPadding, 1, true},
    {"PADDING longer, into frame 0", fixture::kBlockPadding, 0, false},
    {"VORBIS_COMMENT longer, into frame 2", fixture::kBlockVorbisComment, 2, false},
    {"VORBIS_COMMENT longer, to the end of frame 0", fixture::kBlockVorbisComment, 0, true},
    {"PADDING longer, into frame 2, after a block holding a frame", fixture::kBlockPadding, 2, false, true},
};

// A stereo stream with a comment block, ending its metadata in the case's
// block, after an APPLICATION block holding a frame of other samples when
// the case asks for one.
fixture::StreamShape hidden_frames_shape(const HiddenFramesCase& c) {
    fixture::StreamShape shape = fixture::shaped(16, 2, 1024, 10000);
    shape.comments = {"TITLE=hidden"};
    if (c.decoy) {
        fixture::StreamShape other_shape = shape;
        other_shape.seed = 2;
        const fixture::Fixture other = fixture::make(other_shape);
        fixture::RawBlock block{fixture::kBlockApplication, {'t', 'e', 's', 't'}};
        block.payload.insert(block.payload.end(), other.bytes.begin() + static_cast<long>(other.frame_offsets[0]),
                             other.bytes.begin() + static_cast<long>(fixture::frame_end(other, 0)));
        block.payload.resize(block.payload.size() + 100, 0);
        shape.extra_blocks.push_back(block);
    }
    if (c.last_type == fixture::kBlockPadding) {
        shape.extra_blocks.push_back(fixture::RawBlock{fixture::kBlockPadding, std::vector<std::uint8_t>(64, 0)});
    }
    return shape;
}

// What the case's play, seeks or reads show wrong; "" when nothing.
std::string hidden_frames_fault(const HiddenFramesCase& c) {
    const fixture::Fixture f = fixture::make(hidden_frames_shape(c));
    const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
    std::vector<std::uint8_t> bytes = f.bytes;
    const std::size_t last = block_headers(bytes).back();
    if (!ref.ok || (bytes[last] & 0x7F) != c.last_type) {
        return "the fixture is not as the case says";
    }
    const std::size_t to = c.at_frame_end ? fixture::frame_end(f, c.into_frame)
                                          : (f.frame_offsets[c.into_frame] + fixture::frame_end(f, c.into_frame)) / 2;
    add_to_block_length(bytes, last, to - f.metadata_end);
    fixture::OpenFile file(bytes);
    if (file.open() != 0) {
        return "the open failed";
    }
    testing::internal::CaptureStdout();
    const std::vector<std::uint8_t> play = read_on(file);
    testing::internal::GetCapturedStdout();
    const std::string played = difference(play, ref.all_pcm());
    if (!played.empty()) {
        return "the play: " + played;
    }
    const std::uint64_t read = standin_byte_bytes_read(&file.ctx().byte_stream);
    if (read > bytes.size() + 2 * (to - f.metadata_end) + 32768) {
        return "the play read " + std::to_string(read) + " bytes of " + std::to_string(bytes.size());
    }
    for (const std::uint64_t target : {100, 2100, 5000, 9999}) {
        const std::string seek = play_fault_after_seek(bytes, ref.all_pcm(), target);
        if (!seek.empty()) {
            return seek;
        }
    }
    return "";
}

TEST(RecoveryAfterDamage, FramesHiddenByADamagedMetadataLengthAreFoundAndPlayAtTheirPlace) {
    // The last metadata block made longer, so that libFLAC skips frames as
    // metadata: PADDING or VORBIS_COMMENT, ending in a frame's middle or at
    // its end. The frames between STREAMINFO's end and the first frame
    // libFLAC meets are looked for there: the play and every seek are the
    // stream's. The search reads those bytes once, besides libFLAC's skip
    // and its decode; the rest is the open's look at the tail and libFLAC's
    // buffer. A whole frame of other samples inside an earlier block is
    // passed over: no frame follows it.
    for (const HiddenFramesCase& c : kHiddenFramesCases) {
        EXPECT_EQ(hidden_frames_fault(c), "") << c.what;
    }
}

TEST(RecoveryAfterDamage, AFrameRightAfterAnIntactOneNeedsNoFollowerAmongBytesTheMetadataClaims) {
    // The last metadata block made as long as the file, so that every frame
    // stands among bytes the metadata claims; a copy of frame 2 before the
    // last frame. libFLAC fills the gap after the copy with silence of its
    // own, and the decoder's search begins where the copy ended: the last
    // frame stands there, and counts whatever follows it, bytes that begin
    // nothing or the file's end.
    HiddenFramesCase shape_case{"", fixture::kBlockPadding, 0, false};
    const fixture::Fixture f = fixture::make(hidden_frames_shape(shape_case));
    const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
    ASSERT_TRUE(ref.ok);
    const std::size_t last = f.frame_offsets.size() - 1;
    for (const std::size_t tail : {std::size_t{0}, std::size_t{300}}) {
        std::vector<std::uint8_t> bytes = f.bytes;
        bytes.insert(bytes.begin() + static_cast<long>(f.frame_offsets[last]),
                     f.bytes.begin() + static_cast<long>(f.frame_offsets[2]),
                     f.bytes.begin() + static_cast<long>(fixture::frame_end(f, 2)));
        for (std::size_t i = 0; i < tail; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(i % 0x7F));  // no sync code
        }
        add_to_block_length(bytes, block_headers(bytes).back(), bytes.size() - f.metadata_end);
        EXPECT_EQ(difference(whole_play(bytes), ref.all_pcm()), "") << tail << " bytes after the last frame";
    }
}

TEST(RecoveryAfterDamage, AFrameHeaderAloneWhereTheFirstFrameBeginsChangesNoPlace) {
    // Sixteen bytes of another frame's start (its header, CRC-8 holding)
    // where the metadata ends, before frame 0: a header numbered past 0
    // would make the stream begin there, one of a larger block would have
    // the frames counted by it. Neither is taken from a header whose frame
    // does not decode: the stream plays whole, frame 0 at sample 0.
    const fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 4096, 4096 * 8 + 100, false));
    const fixture::Fixture large = fixture::make(fixture::shaped(16, 2, 16384, 16384 * 2, false));
    const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
    ASSERT_TRUE(ref.ok);
    struct Case {
        const char* what;
        const fixture::Fixture& from;
        std::size_t frame;
    };
    const Case cases[] = {
        {"frame 5's header", f, 5},
        {"a header of 16,384 samples numbered 0", large, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = f.bytes;
        const auto header = c.from.bytes.begin() + static_cast<long>(c.from.frame_offsets[c.frame]);
        bytes.insert(bytes.begin() + static_cast<long>(f.metadata_end), header, header + 16);
        EXPECT_EQ(difference(whole_play(bytes), ref.all_pcm()), "") << c.what;
    }
}

// Headers a search after damage takes for frames of a 44.1 kHz 16-bit
// stereo stream: their CRC-8 holds, they number frame `number` and state
// 16,383 samples, and a VERBATIM subframe header and random bytes follow,
// one every 64 bytes, n bytes in all.
std::vector<std::uint8_t> forged_headers(std::size_t n, std::uint8_t number) {
    std::vector<std::uint8_t> out;
    std::uint32_t x = 5;
    while (out.size() + 64 <= n) {
        std::uint8_t h[8] = {0xFF, 0xF8, 0x79, 0x18, number, 0x3F, 0xFE, 0};
        h[7] = frame_header_crc8(h, 7);
        out.insert(out.end(), h, h + 8);
        out.push_back(0x02);
        for (int i = 0; i < 55; ++i) {
            x = x * 1103515245u + 12345u;
            out.push_back(static_cast<std::uint8_t>(x >> 24));
        }
    }
    out.resize(n, 0);
    return out;
}

// The first frame of f's 4,096-sample 16-bit stereo frames that play does
// not hold at its place, or that is neither there nor silence when it
// begins (in f) within [may_be_lost_from, may_be_lost_to); "" when none.
std::string frames_not_at_their_place(const fixture::Fixture& f, const std::vector<std::uint8_t>& play,
                                      std::size_t may_be_lost_from, std::size_t may_be_lost_to) {
    const std::vector<std::uint8_t> all = fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16);
    if (play.size() != all.size()) {
        return std::to_string(play.size()) + " bytes, not " + std::to_string(all.size());
    }
    const std::size_t frame_bytes = 4096 * 4;
    for (std::size_t k = 0; k < f.frame_offsets.size(); ++k) {
        const auto at = static_cast<long>(k * frame_bytes);
        const auto to = at + static_cast<long>(std::min(frame_bytes, all.size() - k * frame_bytes));
        const bool exact = std::equal(play.begin() + at, play.begin() + to, all.begin() + at);
        const bool silent = std::all_of(play.begin() + at, play.begin() + to, [](std::uint8_t b) { return b == 0; });
        const bool may_be_lost = f.frame_offsets[k] >= may_be_lost_from && f.frame_offsets[k] < may_be_lost_to;
        if (!exact && !(may_be_lost && silent)) {
            return "frame " + std::to_string(k);
        }
    }
    return "";
}

TEST(RecoveryAfterDamage, ForgedHeadersCostTheSearchAConstantTimesTheBytesItMovesPast) {
    // Each header would have libFLAC read up to the longest frame of
    // 16,383 samples before its CRC-16 fails: some 68 KiB for every 64
    // bytes moved past. The search's budget keeps the whole play's reads
    // within a constant of the file. Past its budget the search steps over
    // what libFLAC read, so the frames within two of the longest frames
    // after the forgery may be lost (their places silent); every later one
    // arrives at its place, and nothing else ever plays.
    const fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 4096, 4096 * 30));
    const std::size_t forged = 1u << 20;
    std::vector<std::uint8_t> bytes = f.bytes;
    const std::vector<std::uint8_t> headers = forged_headers(forged, 10);
    bytes.insert(bytes.begin() + static_cast<long>(f.frame_offsets[10]), headers.begin(), headers.end());
    fixture::OpenFile file(bytes);
    ASSERT_EQ(file.open(), 0);
    testing::internal::CaptureStdout();
    const std::vector<std::uint8_t> play = read_on(file);
    testing::internal::GetCapturedStdout();
    const std::size_t longest = 19 + 2 + 16383 * 2 * 17 / 8;
    EXPECT_EQ(frames_not_at_their_place(f, play, f.frame_offsets[10], f.frame_offsets[10] + 2 * longest), "");
    EXPECT_LE(standin_byte_bytes_read(&file.ctx().byte_stream), 2 * bytes.size() + 8 * forged + (16u << 20));
}

TEST(RecoveryAfterDamage, AFrameFoundAfterDamageCountsOnlyWithAFollower) {
    // Frame 5 damaged, and in frame 6's place an intact frame of other
    // samples numbered 6 (its CRC-16 holds, as a forged frame's may),
    // then bytes that begin no frame: it is passed over, and frames 5 and
    // 6 are silence. A frame whose follower is the end of the file, or a
    // frame of another format, counts.
    fixture::StreamShape shape = fixture::shaped(16, 2, 1024, 12 * 1024);
    const fixture::Fixture f = fixture::make(shape);
    shape.seed = 2;
    const fixture::Fixture other = fixture::make(shape);
    const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
    ASSERT_TRUE(ref.ok);
    std::vector<std::uint8_t> bytes(f.bytes.begin(), f.bytes.begin() + static_cast<long>(f.frame_offsets[6]));
    fixture::flip_byte(bytes, (f.frame_offsets[5] + fixture::frame_end(f, 5)) / 2);
    bytes.insert(bytes.end(), other.bytes.begin() + static_cast<long>(other.frame_offsets[6]),
                 other.bytes.begin() + static_cast<long>(fixture::frame_end(other, 6)));
    bytes.insert(bytes.end(), 100, 0x55);
    bytes.insert(bytes.end(), f.bytes.begin() + static_cast<long>(f.frame_offsets[7]), f.bytes.end());
    EXPECT_EQ(difference(whole_play(bytes), ref.pcm_with_silence({5, 6})), "");
    // The last frame found after damage, with nothing after it.
    std::vector<std::uint8_t> last = f.bytes;
    fixture::flip_byte(last, (f.frame_offsets[10] + fixture::frame_end(f, 10)) / 2);
    EXPECT_EQ(difference(whole_play(last), ref.pcm_with_silence({10})), "");
}

// What a 16-bit stereo file gives from target on, sought after a whole play.
std::vector<std::uint8_t> after_play_and_seek(const std::vector<std::uint8_t>& bytes, std::uint64_t target) {
    fixture::OpenFile file(bytes);
    if (file.open() != 0) {
        return {};
    }
    testing::internal::CaptureStdout();
    fixture::rest_of(file.decoder());
    file.decoder().seek(target);
    const std::vector<std::uint8_t> got = fixture::rest_of(file.decoder());
    testing::internal::GetCapturedStdout();
    return got;
}

TEST(FilesJoined, ASecondStreamOfTheSameFormatPlaysOnAfterTheFirstAndSeeksAfterMeetingItStayInTheFirst) {
    // cat a b: a second stream of the same format plays on after the
    // first's last sample, as its own frame numbers place it from there; of
    // another format, the audio ends with the first stream. Once the play
    // has met the second stream, a seek to a sample of the first gives the
    // whole play from there. (Before that nothing tells where the first
    // stream's bytes end: a seek near its end may land in the second.)
    const fixture::Fixture a = fixture::make(fixture::shaped(16, 2, 1024, 20000));
    fixture::StreamShape longer = fixture::shaped(16, 2, 1024, 30000);
    longer.seed = 3;
    const fixture::Fixture b = fixture::make(longer);
    fixture::StreamShape other_rate = fixture::shaped(16, 2, 1024, 20000);
    other_rate.sample_rate = 48000;
    const fixture::Fixture c = fixture::make(other_rate);
    fixture::StreamShape unstated = fixture::shaped(16, 2, 1024, 20000, false);
    unstated.seed = 4;
    const fixture::Fixture d = fixture::make(unstated);
    struct Case {
        const char* what;
        const fixture::Fixture& first;
        const fixture::Fixture& second;
        bool plays_on;
    };
    const Case cases[] = {
        {"the same stream twice", a, a, true},
        {"another stream of the same format", a, b, true},
        {"a stream of another rate", a, c, false},
        {"a first stream that states no total", d, b, true},
    };
    for (const Case& k : cases) {
        const std::vector<std::uint8_t> bytes = fixture::joined(k.first.bytes, k.second.bytes);
        std::vector<std::uint8_t> want = fixture::packed_pcm(k.first.pcm.data(), k.first.pcm.size(), 16);
        if (k.plays_on) {
            const std::vector<std::uint8_t> more = fixture::packed_pcm(k.second.pcm.data(), k.second.pcm.size(), 16);
            want.insert(want.end(), more.begin(), more.end());
        }
        EXPECT_EQ(difference(whole_play(bytes), want), "") << k.what;
        for (const std::uint64_t target : {1000, 3969, 10000, 15000, 18500, 19999}) {
            EXPECT_EQ(difference(after_play_and_seek(bytes, target), from_sample(want, target, 4)), "")
                << k.what << ", after the play, seek to " << target;
        }
    }
}

TEST(CountedSeek, AFrameGivenTwiceOrLeftOutLeavesEveryLaterFrameAtItsPlace) {
    // Counted frames carry their frame number; placed by counting, every
    // frame after a copy or a gap would move by a block. The whole play,
    // and a seek from a fresh open, give the stream with the left-out
    // frame's place silent.
    using entry_play::CountedStream;
    const CountedStream streams[] = {
        {4096, 0, true, 4096 * 12 + 1000},  {4096, 1, true, 4096 * 12 + 1000},
        {4096, 0, false, 4096 * 12 + 1000}, {65536, 0, true, 65536 * 8 + 3000},
        {65536, 1, false, 65536 * 8 + 3000},
    };
    for (const CountedStream& s : streams) {
        const fixture::Fixture f = entry_play::make_counted(s);
        std::vector<std::uint8_t> bytes = f.bytes;
        const std::vector<std::uint8_t> copy(f.bytes.begin() + static_cast<long>(f.frame_offsets[2]),
                                             f.bytes.begin() + static_cast<long>(fixture::frame_end(f, 2)));
        // Frame 6 gets a copy of frame 2 in front of it; frame 4 goes.
        bytes.insert(bytes.begin() + static_cast<long>(f.frame_offsets[6]), copy.begin(), copy.end());
        bytes.erase(bytes.begin() + static_cast<long>(f.frame_offsets[4]),
                    bytes.begin() + static_cast<long>(fixture::frame_end(f, 4)));
        std::vector<std::uint8_t> want = fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16);
        std::fill(want.begin() + 4 * s.blocksize * 4, want.begin() + 5 * s.blocksize * 4, 0);
        const std::vector<std::uint8_t> play = whole_play(bytes);
        EXPECT_EQ(difference(play, want), "") << entry_play::name_of(s);
        for (const std::uint64_t target : {std::uint64_t{3} * s.blocksize + 7, std::uint64_t{7} * s.blocksize + 7}) {
            EXPECT_EQ(play_fault_after_seek(bytes, want, target), "") << entry_play::name_of(s);
        }
    }
}

// A play for the console: frames given up on (their first subframe claiming
// all 16 bits wasted, which libFLAC gives up on without a word) and frames
// damaged in their body, then packets, or some packets, a seek and the rest.
struct ConsoleCase {
    const char* what;
    const fixture::Fixture& f;
    std::vector<std::size_t> given_up, damaged;
    int packets_before_seek;  // -1: no seek
    std::uint64_t target;
    const char* console;
};

// What the console got, or what went wrong with the packets.
std::string console_of(const ConsoleCase& c) {
    std::vector<std::uint8_t> bytes = c.f.bytes;
    std::vector<std::size_t> silent = c.damaged;
    for (const std::size_t k : c.given_up) {
        fixture::claim_wasted_bits(bytes, c.f, k, 16);
        silent.push_back(k);
    }
    for (const std::size_t k : c.damaged) {
        damage_body(bytes, c.f, k);
    }
    std::vector<std::uint8_t> want = fixture::reference_decode(c.f.bytes).pcm_with_silence(silent);
    fixture::OpenFile file(bytes);
    testing::internal::CaptureStdout();
    const bool opened = file.open() == 0;
    if (c.packets_before_seek >= 0) {
        read_on(file, static_cast<std::size_t>(c.packets_before_seek));
        seek_to(file, c.target, 44100);
        want = from_sample(want, c.target, 4);
    }
    const std::vector<std::uint8_t> got = read_on(file);
    const std::string console = testing::internal::GetCapturedStdout();
    if (!opened || got != want) {
        return "the packets: " + difference(got, want);
    }
    return console;
}

TEST(Console, OnlyTheFirstErrorOfTheOpenAndTheFirstPacketIsPrinted) {
    // A give-up reports no error, prints nothing and leaves the one line to
    // the first error reported; a seek that decodes through damage prints
    // that error when it comes before the file's first packet, never after.
    // VERBATIM frames of 4,410 samples, which libFLAC's search finds; and of
    // 65,536 samples, counted, which the decoder's own search finds.
    const fixture::Fixture numbered = fixture::make_verbatim(fixture::shaped(16, 2, 4410, 4410 * 10));
    const fixture::Fixture counted = fixture::make_verbatim(fixture::shaped(16, 2, 65536, 65536 * 6 + 3000));
    const char* const line = fixture::kCrcMismatchLine;
    const ConsoleCase cases[] = {
        {"a give-up in the first frame", numbered, {0}, {}, -1, 0, ""},
        {"a give-up in the first frame, damage in the second", numbered, {0}, {1}, -1, 0, line},
        {"a give-up in the first frame, damage in the sixth", numbered, {0}, {5}, -1, 0, ""},
        {"a seek into a frame given up on, before the first packet", numbered, {5}, {}, 0, 5 * 4410 + 1000, ""},
        {"a seek into a damaged frame, before the first packet", numbered, {}, {5}, 0, 5 * 4410 + 1000, line},
        {"a seek into a damaged frame, after two packets", numbered, {}, {5}, 2, 5 * 4410 + 1000, ""},
        {"a seek into a damaged counted frame, before the first packet", counted, {}, {3}, 0, 3 * 65536 + 1000, line},
        {"a seek into a damaged counted frame, after two packets", counted, {}, {3}, 2, 3 * 65536 + 1000, ""},
    };
    for (const ConsoleCase& c : cases) {
        EXPECT_EQ(console_of(c), c.console) << c.what;
    }
}

// What one call costs in host calls and bytes.
struct Cost {
    int probes;  // host seeks: each look for a frame header begins with one
    int reads;
    std::uint64_t bytes;
};

// A probe that meets a VERBATIM frame looks for a follower at its end: a
// read of 64 bytes there (fewer at the file's end), and back.
Cost with_looks(Cost c, int looks, std::uint64_t bytes_each = 64) {
    return {c.probes + 2 * looks, c.reads + looks, c.bytes + static_cast<std::uint64_t>(looks) * bytes_each};
}

// A landing of the search is confirmed by the next frame's header: a scan
// from it through its 32,779 bytes (4,112 bytes and then 4,096 a read), and
// that header's look at its frame's end.
Cost confirmed(Cost c) { return with_looks({c.probes + 1, c.reads + 9, c.bytes + 36880}, 1); }

template <typename Call>
Cost cost_of(fixture::OpenFile& file, Call call) {
    standin_byte_operation_calls_reset();
    const std::uint64_t before = standin_byte_bytes_read(&file.ctx().byte_stream);
    call();
    return {standin_byte_operation_calls(STANDIN_BYTE_SEEK), standin_byte_operation_calls(STANDIN_BYTE_READ),
            standin_byte_bytes_read(&file.ctx().byte_stream) - before};
}

std::string to_string(const Cost& c) {
    return std::to_string(c.probes) + " host seeks, " + std::to_string(c.reads) + " reads, " + std::to_string(c.bytes) +
           " bytes";
}

bool within(const Cost& got, const Cost& most) {
    return got.probes <= most.probes && got.reads <= most.reads && got.bytes <= most.bytes;
}

// A seek's own cost, then that of the packet after it, and whether that
// packet is the stream's samples from the target on (4-bit mono at 44.1 kHz).
struct SeekCosts {
    Cost seek, packet;
    bool lands;
};

SeekCosts costs_of_seek(fixture::OpenFile& file, const std::vector<std::int32_t>& pcm, std::uint64_t target) {
    SeekCosts out{};
    out.seek = cost_of(file, [&] { seek_to(file, target, 44100); });
    int size = 0;
    out.packet = cost_of(file, [&] { size = file.read(); });
    const std::vector<std::uint8_t> got = file.payload();
    out.lands = size > 0 && got == fixture::packed_pcm(pcm.data() + target, got.size() / 2, 4);
    return out;
}

// The seek to target, each cost within its bound; what went wrong, or empty.
struct SeekBound {
    std::uint64_t target;
    Cost seek, packet;
};

std::string seek_fault(fixture::OpenFile& file, const std::vector<std::int32_t>& pcm, const SeekBound& bound) {
    const SeekCosts got = costs_of_seek(file, pcm, bound.target);
    if (!got.lands) {
        return "the packet is not the stream from the target";
    }
    if (!within(got.seek, bound.seek) || !within(got.packet, bound.packet)) {
        return "the seek took " + to_string(got.seek) + ", its packet " + to_string(got.packet);
    }
    return "";
}

TEST(SeekSearchCost, ALongCountedStreamIsSearchedFromTheNearestKnownFrameInAFewReads) {
    // 300 counted VERBATIM frames of 65,536 4-bit mono samples, 32,779 bytes
    // each. From the open the index knows the first frame only: the search
    // guesses a frame early and reads on through the frame before the
    // target's to its header, 4,112 bytes and then 4,096 a read, and each
    // probe that meets a frame looks at its end (with_looks); the landing is
    // confirmed by the next frame's header (confirmed). A whole
    // play fills the index and thins it when the 257th frame comes: it
    // keeps every other frame, and a seek into one of them reads nothing
    // before its packet, a seek into one of the others one probe; so does a
    // seek into the frame the seek before landed in. Behind an APEv2 tag of
    // 100 kB the guess overshoots into the tag and the search halves. The
    // packet after every seek decodes the target's frame alone, with what
    // libFLAC reads ahead.
    constexpr std::uint64_t kFrames = 300;
    const fixture::Fixture f = fixture::make_verbatim(fixture::shaped(4, 1, 65536, kFrames * 65536));
    const std::vector<std::uint8_t> tagged = fixture::joined(f.bytes, fixture::apev2_tag(100000));
    struct Row {
        const char* what;
        SeekBound bound;
    };
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>& bytes;
        bool whole_play;  // before the first seek
        bool in_a_row;    // each seek after the row before; else each from the open
        std::vector<Row> rows;
    };
    const Cost frame = {2, 6, 45072};
    const Cost last_frame = {2, 6, 36892};  // nothing after it to read ahead
    // The tag after the last frame holds no header: the probes look above
    // what they found empty, find nothing there either, and land a frame
    // early.
    const Cost two_frames = {2, 10, 77840};
    const Cost nothing = {0, 0, 0};
    const std::uint64_t last = kFrames * 65536 - 1;
    const Case cases[] = {
        {"from the open", f.bytes, false, false,
         {{"into frame 3", {3 * 65536 + 100, confirmed(with_looks({1, 8, 32784}, 1)), frame}},
          {"into frame 150", {150 * 65536 + 30000, confirmed(with_looks({1, 5, 20496}, 1)), frame}},
          {"into frame 290", {290 * 65536 + 7, confirmed(with_looks({1, 9, 36880}, 1)), frame}},
          {"onto frame 299's first sample", {299 * 65536, with_looks({1, 9, 36880}, 1, 2), last_frame}},
          {"onto the last sample", {last, with_looks({1, 1, 4112}, 1, 2), last_frame}}}},
        {"after a whole play", f.bytes, true, true,
         {{"into frame 3, thinned out", {3 * 65536 + 100, confirmed(with_looks({1, 8, 32784}, 1)), frame}},
          {"into frame 150, kept", {150 * 65536 + 30000, nothing, frame}},
          {"into frame 290, kept", {290 * 65536 + 7, nothing, frame}},
          {"onto frame 151's first sample, after a kept frame", {151 * 65536, confirmed(with_looks({1, 9, 36880}, 1)), frame}},
          {"onto frame 299's first sample", {299 * 65536, with_looks({1, 9, 36880}, 1, 2), last_frame}},
          {"onto the last sample", {last, with_looks({1, 1, 4112}, 1, 2), last_frame}}}},
        {"in a row from the open", f.bytes, false, true,
         {{"into frame 150", {150 * 65536 + 30000, confirmed(with_looks({1, 5, 20496}, 1)), frame}},
          {"further into frame 150, where the seek before landed", {150 * 65536 + 60000, nothing, frame}},
          {"into frame 200", {200 * 65536 + 100, confirmed(with_looks({1, 8, 32784}, 1)), frame}}}},
        {"from the open, behind a tag", tagged, false, false,
         {{"into frame 150", {150 * 65536 + 30000, confirmed(with_looks({3, 11, 45104}, 3)), frame}},
          {"into frame 290", {290 * 65536 + 7, confirmed(with_looks({5, 17, 69712}, 5)), frame}},
          {"onto the last sample", {last, with_looks({9, 64, 258522}, 5), frame}}}},
        {"after a whole play, behind a tag", tagged, true, true,
         {{"into frame 299", {299 * 65536 + 65000, {3, 33, 130106}, two_frames}},
          {"into frame 290, kept", {290 * 65536 + 7, nothing, frame}}}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<fixture::OpenFile> file;
        for (const Row& row : c.rows) {
            if (file == nullptr || !c.in_a_row) {
                file = std::make_unique<fixture::OpenFile>(c.bytes);
                file->open();
                read_on(*file, c.whole_play ? SIZE_MAX : 0);
            }
            EXPECT_EQ(seek_fault(*file, f.pcm, row.bound), "") << c.what << ", " << row.what;
        }
    }
}

// The samples of a 4-bit mono VERBATIM frame that hold these bytes, high
// nibble first, written over pcm from an even sample at on.
void put_as_samples(std::vector<std::int32_t>& pcm, std::size_t at, const std::vector<std::uint8_t>& bytes) {
    for (const std::uint8_t b : bytes) {
        for (const int nibble : {b >> 4, b & 0x0F}) {
            pcm[at++] = nibble >= 8 ? nibble - 16 : nibble;
        }
    }
}

// A header of f's frames numbering frame number: sync and codes as its own
// headers have them, the number, 65,535 as the block size less one, the CRC-8.
std::vector<std::uint8_t> header_numbered(const fixture::Fixture& f, std::uint32_t number) {
    const auto first = f.bytes.begin() + static_cast<long>(f.frame_offsets[0]);
    std::vector<std::uint8_t> header(first, first + 4);
    if (number < 0x80) {
        header.push_back(static_cast<std::uint8_t>(number));
    } else {
        header.push_back(static_cast<std::uint8_t>(0xC0 | (number >> 6)));
        header.push_back(static_cast<std::uint8_t>(0x80 | (number & 0x3F)));
    }
    header.insert(header.end(), {0xFF, 0xFF, 0x00});
    fixture::restamp_frame_header_crc8(header, 0, header.size() - 1);
    return header;
}

// Stream f (4-bit mono VERBATIM frames of 65,536 samples) with a header
// numbering frame number in each frame's samples every 4 KiB.
fixture::Fixture with_false_headers(const fixture::Fixture& f, std::uint32_t number) {
    fixture::StreamShape shape = f.shape;
    shape.pcm = f.pcm;
    const std::vector<std::uint8_t> header = header_numbered(f, number);
    for (std::size_t at = 8192; at < shape.pcm.size(); at += 8192) {
        if (at % 65536 != 0) {
            put_as_samples(shape.pcm, at, header);
        }
    }
    return fixture::make_verbatim(shape);
}

// A seek from the open in the stream with false headers, bounded by what
// the same seek costs in the one without them; what went wrong, or empty.
std::string false_headers_fault(const fixture::Fixture& with, const fixture::Fixture& without, std::uint64_t target) {
    fixture::OpenFile plain(without.bytes);
    fixture::OpenFile planted(with.bytes);
    if (plain.open() != 0 || planted.open() != 0) {
        return "the open failed";
    }
    const SeekCosts bound = costs_of_seek(plain, without.pcm, target);
    if (!bound.lands) {
        return "the seek without false headers does not land";
    }
    const std::string fault = seek_fault(planted, with.pcm, {target, bound.seek, bound.packet});
    return fault.empty() ? "" : fault + ", not " + to_string(bound.seek) + " and " + to_string(bound.packet);
}

TEST(SeekSearchCost, FalseHeadersNumberedAtOrPastTheTotalCostNothing) {
    // 40 counted frames as above, and in each frame's samples, every 4 KiB, a
    // copy of the stream's frame header numbering frame 40 (whose first
    // sample would be the total) or frame 1,000, its CRC-8 holding: the
    // search passes over each as it reads, and every seek costs what it
    // costs without them, with the total stated or measured.
    constexpr std::uint64_t kFrames = 40;
    for (const bool stated : {true, false}) {
        const fixture::StreamShape shape = fixture::shaped(4, 1, 65536, kFrames * 65536, stated);
        const fixture::Fixture plain = fixture::make_verbatim(shape);
        for (const std::uint32_t number : {40u, 1000u}) {
            const fixture::Fixture planted = with_false_headers(plain, number);
            for (const std::uint64_t target : {std::uint64_t{3 * 65536 + 100}, std::uint64_t{20 * 65536 + 8192 * 3},
                                               std::uint64_t{37 * 65536 + 60000}, kFrames * 65536 - 1}) {
                EXPECT_EQ(false_headers_fault(planted, plain, target), "")
                    << "numbered " << number << (stated ? ", the total stated" : ", no total stated") << ", sample "
                    << target;
            }
        }
    }
}

}  // namespace
