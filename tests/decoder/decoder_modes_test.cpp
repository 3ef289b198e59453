// DecoreDecoder between its modes: the end of the stream, the host failing
// anywhere in an open or a play, the metadata read again, the check of where
// a seek landed, silence in every depth, and what seeks and damage cost the
// host; on streams made by the fixture encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "decoder/decore_decoder.h"
#include "standin/ctformat/standin_format.h"
#include "tests/support/fixture_encoder.h"
#include "tests/support/host_failures.h"
#include "tests/support/open_file.h"
#include "tests/support/reference_decoder.h"

namespace {

std::uint64_t bytes_read(fixture::OpenFile& file) { return standin_byte_bytes_read(&file.ctx().byte_stream); }

// A verbatim stream of twelve 65,536-sample frames and a short one,
// counted: every seek is the decoder's own, from the nearest frame it knows.
fixture::Fixture counted_stream(bool stated_total = true) {
    return fixture::make_verbatim(fixture::shaped(16, 2, 65536, 65536 * 12 + 3000, stated_total));
}

// One call of the decoder in a scripted play: a packet, or a seek.
struct Step {
    bool seek = false;
    std::uint64_t target = 0;
};
std::vector<Step> packets(std::size_t n) { return std::vector<Step>(n, Step{}); }
std::vector<Step> then(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Step seek_to(std::uint64_t target) { return Step{true, target}; }

using fixture::HostOperation;
using fixture::kHostOperations;

// The packets of a scripted play from the open on; after each step,
// after(step index) is called.
std::vector<std::vector<std::uint8_t>> play_steps(DecoreDecoder& decoder, const std::vector<Step>& script,
                                                  const std::function<void(std::size_t)>& after) {
    std::vector<std::vector<std::uint8_t>> delivered;
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i].seek) {
            decoder.seek(script[i].target);
        } else if (decoder.next_packet()) {
            delivered.push_back(fixture::pcm_of(decoder));
        }
        after(i);
    }
    return delivered;
}

TEST(DecoderModes, ADepthThePacketsCannotCarryGivesNoEmptyPacketAfterADamagedFirstFrame) {
    // 3 bits per sample, one frame, damaged: no frame is ever found, the
    // end owes the frame's place as silence, and no packet can hold it.
    const fixture::Fixture f = fixture::make_verbatim(fixture::shaped(3, 2, 1024, 1024));
    fixture::OpenFile file(fixture::damage_frame_crc(f, 0));
    ASSERT_TRUE((file.open() == 0));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(file.decoder().next_packet());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(file.decoder().pcm_bytes(), 0u);
}

TEST(DecoderModes, PlayingOnToTheEndAfterASeekIntoTheLastFrameReadsNoMore) {
    // After libFLAC's search lands in the last frame, the end of the stream
    // is its stated end: nothing is decoded again from an earlier frame.
    const fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 4096, 40 * 4096));
    fixture::OpenFile file(f.bytes);
    ASSERT_TRUE((file.open() == 0));
    file.decoder().seek(39 * 4096 + 100);
    ASSERT_TRUE(file.decoder().next_packet());
    EXPECT_EQ(file.decoder().pcm_bytes(), (4096u - 100) * 4);
    const std::uint64_t before = bytes_read(file);
    std::size_t packets = 0;
    fixture::rest_of(file.decoder(), &packets);
    EXPECT_EQ(packets, 0u);
    EXPECT_LE(bytes_read(file) - before, f.bytes.size() - f.frame_offsets[39]);
}

// Bytes read by a seek to target and the packets after it, up to and
// including the packets-th; those packets, one after the other.
std::uint64_t bytes_of_seek(fixture::OpenFile& file, std::uint64_t target, std::size_t packets,
                            std::vector<std::uint8_t>* pcm) {
    const std::uint64_t before = bytes_read(file);
    file.decoder().seek(target);
    for (std::size_t i = 0; i < packets && file.decoder().next_packet(); ++i) {
        const std::vector<std::uint8_t> packet = fixture::pcm_of(file.decoder());
        pcm->insert(pcm->end(), packet.begin(), packet.end());
    }
    return bytes_read(file) - before;
}

TEST(DecoderModes, SeeksNearDamageThePlayWentThroughReadAboutTheFramesTheyDecode) {
    // Counted frames, frame 4 damaged (its header intact), the whole stream
    // played first: the index knows frames 3 and 5. A seek into frame 5
    // reads frame 5, not the damaged bytes before it; a seek into frame 3
    // meets the damage once: frame 3, frame 4 read by libFLAC, then tried
    // as a frame found and searched past, frame 5.
    const fixture::Fixture f = counted_stream();
    const std::size_t frame = f.frame_offsets[1] - f.frame_offsets[0];
    const std::vector<std::uint8_t> bytes = fixture::damage_frame_crc(f, 4);
    const std::vector<std::uint8_t> all = fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16);
    std::vector<std::uint8_t> want = all;
    std::fill(want.begin() + 4 * 65536 * 4, want.begin() + 5 * 65536 * 4, 0);
    struct Case {
        std::uint64_t target;
        std::size_t packets;  // to the end of frame 5
        double most_frames_read;
    };
    for (const Case& c : {Case{5 * 65536 + 100, 1, 1.5}, Case{3 * 65536 + 100, 3, 5.5}}) {
        fixture::OpenFile file(bytes);
        ASSERT_TRUE((file.open() == 0));
        testing::internal::CaptureStdout();
        fixture::rest_of(file.decoder());
        std::vector<std::uint8_t> got;
        const std::uint64_t read = bytes_of_seek(file, c.target, c.packets, &got);
        testing::internal::GetCapturedStdout();
        const std::vector<std::uint8_t> to_frame_6(want.begin() + static_cast<long>(c.target * 4),
                                                   want.begin() + 6 * 65536 * 4);
        EXPECT_TRUE(got == to_frame_6)
            << c.target;
        EXPECT_LE(read, c.most_frames_read * frame) << c.target;
    }
}

TEST(DecoderModes, ASeekInACountedStreamOfMeasuredLengthReadsAsLittleAsWithAStatedOne) {
    // The halving guesses from the measured total as from a stated one,
    // after the open, late and early in the stream: a probe, the landing's
    // confirmation by the next frame's header, the decode.
    for (const bool stated : {true, false}) {
        const fixture::Fixture f = counted_stream(stated);
        const double frame = static_cast<double>(f.frame_offsets[1] - f.frame_offsets[0]);
        const std::vector<std::uint8_t> all = fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16);
        fixture::OpenFile file(f.bytes);
        ASSERT_EQ(file.open(), 0);
        for (const std::uint64_t target : {std::uint64_t{9 * 65536 + 5}, std::uint64_t{2 * 65536 + 5}}) {
            std::vector<std::uint8_t> got;
            const double frames_read = static_cast<double>(bytes_of_seek(file, target, 1, &got)) / frame;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin() + static_cast<long>(target * 4)));
            EXPECT_LE(frames_read, 3.5) << (stated ? "stated" : "measured") << ", to " << target;
        }
    }
}

struct ScriptedPlay {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::vector<Step> script;
};

// The packets of the play without a failure, and the calls of each
// operation it made after the open.
std::vector<std::vector<std::uint8_t>> reference_play(const ScriptedPlay& play, int calls[]) {
    fixture::OpenFile file(play.bytes);
    EXPECT_EQ(file.open(), 0) << play.what;
    standin_byte_operation_calls_reset();
    testing::internal::CaptureStdout();
    std::vector<std::vector<std::uint8_t>> packets = play_steps(file.decoder(), play.script, [](std::size_t) {});
    testing::internal::GetCapturedStdout();
    for (int op = 0; op < STANDIN_BYTE_OPERATION_COUNT; ++op) {
        calls[op] = standin_byte_operation_calls(op);
    }
    return packets;
}

// The play with the n-th call of operation after the open failing.
void expect_the_failure_ends_the_play(const ScriptedPlay& play, const HostOperation& operation, int n,
                                      const std::vector<std::vector<std::uint8_t>>& reference) {
    const std::string where = std::string(play.what) + ", " + operation.name + " at call " + std::to_string(n);
    fixture::OpenFile file(play.bytes);
    ASSERT_EQ(file.open(), 0) << where;
    standin_byte_operation_calls_reset();
    operation.fail_at(n);
    // After each step: every call so far, and those of the operation.
    std::vector<std::pair<int, int>> calls;
    testing::internal::CaptureStdout();
    const std::vector<std::vector<std::uint8_t>> got = play_steps(file.decoder(), play.script, [&](std::size_t) {
        calls.emplace_back(standin_byte_call_count(&file.ctx().byte_stream),
                           standin_byte_operation_calls(operation.counted));
    });
    testing::internal::GetCapturedStdout();
    operation.fail_at(0);
    const auto met =
        std::find_if(calls.begin(), calls.end(), [n](const std::pair<int, int>& c) { return c.second >= n; });
    ASSERT_TRUE(met != calls.end()) << where;
    EXPECT_EQ(calls.back().second, n) << where;
    EXPECT_EQ(calls.back().first, met->first) << where << ": host calls in the steps after the failure";
    ASSERT_LE(got.size(), reference.size()) << where;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), reference.begin())) << where;
    file.decoder().seek(0);
    EXPECT_FALSE(file.decoder().next_packet()) << where;
}

TEST(DecoderModes, AHostFailureAnywhereInAPlayEndsItForGoodWithoutAnotherHostCall) {
    // Each call of each host operation after the open, failing in turn, in
    // plays through damage to the end, libFLAC's search and the decoder's
    // own: the packets are the first ones of the play without the failure,
    // the operation is not called again, no call at all follows in later
    // steps, and a seek afterwards brings nothing back.
    const fixture::Fixture plain = fixture::make(fixture::shaped(16, 2, 1024, 20000));
    const fixture::Fixture counted = fixture::make_verbatim(fixture::shaped(8, 1, 65536, 65536 * 5 + 3000));
    const ScriptedPlay plays[] = {
        {"libFLAC's search, through damage", fixture::damage_frame_crc(plain, 8),
         then(then(packets(3), {seek_to(12000)}), then(packets(20), then({seek_to(8500)}, packets(20))))},
        {"the decoder's own seek, past damage", fixture::damage_frame_crc(counted, 2),
         then(then(packets(1), {seek_to(3 * 65536 + 7)}), packets(4))},
    };
    for (const ScriptedPlay& play : plays) {
        int calls[STANDIN_BYTE_OPERATION_COUNT] = {};
        const std::vector<std::vector<std::uint8_t>> reference = reference_play(play, calls);
        for (const HostOperation& operation : kHostOperations) {
            ASSERT_GT(calls[operation.counted], 0) << play.what << ", " << operation.name;
            for (int n = 1; n <= calls[operation.counted]; ++n) {
                expect_the_failure_ends_the_play(play, operation, n, reference);
            }
        }
    }
}

// The calls of each operation an open of bytes makes, with host reads of at
// most read_limit bytes (0: any).
void calls_of_the_open(const std::vector<std::uint8_t>& bytes, std::int32_t read_limit, int calls[]) {
    fixture::OpenFile file(bytes);
    standin_byte_limit_reads(&file.ctx().byte_stream, read_limit);
    standin_byte_operation_calls_reset();
    EXPECT_EQ(file.open(), 0);
    for (int op = 0; op < STANDIN_BYTE_OPERATION_COUNT; ++op) {
        calls[op] = standin_byte_operation_calls(op);
    }
}

TEST(DecoderModes, AHostFailureInTheOpenFailsItWithoutAnotherCallOfTheOperation) {
    // Each call of each operation the open makes, failing: on a stream that
    // states its length, one whose length is measured, and one whose
    // metadata is read twice (a Vorbis comment block libFLAC cannot parse),
    // with host reads of any length and of at most 100 bytes, so that
    // libFLAC reads its way through a padding block after STREAMINFO in
    // many.
    const fixture::Fixture stated = fixture::make(fixture::shaped(16, 2, 1152, 44100));
    fixture::RawBlock padding;
    padding.type = fixture::kBlockPadding;
    padding.payload.resize(2000);
    std::vector<fixture::RawBlock> blocks = fixture::metadata_blocks(stated.bytes);
    blocks.insert(blocks.begin() + 1, padding);
    const std::vector<std::uint8_t> padded = fixture::with_metadata(stated, blocks);
    fixture::RawBlock comments = fixture::vorbis_comment_block({"TITLE=t"}, "v");
    comments.payload[0] = 0xFF;  // a vendor length past the block
    blocks.push_back(comments);
    struct Input {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::int32_t read_limit;
    };
    const std::vector<std::uint8_t> measured = fixture::make(fixture::shaped(16, 2, 1152, 44100, false)).bytes;
    const std::vector<std::uint8_t> read_twice = fixture::with_metadata(stated, blocks);
    const Input inputs[] = {
        {"stated", padded, 0},         {"stated, short reads", padded, 100},
        {"measured", measured, 0},     {"measured, short reads", measured, 100},
        {"read twice", read_twice, 0}, {"read twice, short reads", read_twice, 100},
    };
    for (const Input& input : inputs) {
        int calls[STANDIN_BYTE_OPERATION_COUNT] = {};
        calls_of_the_open(input.bytes, input.read_limit, calls);
        for (const HostOperation& operation : kHostOperations) {
            for (int n = 1; n <= calls[operation.counted]; ++n) {
                fixture::OpenFile file(input.bytes);
                standin_byte_limit_reads(&file.ctx().byte_stream, input.read_limit);
                standin_byte_operation_calls_reset();
                operation.fail_at(n);
                testing::internal::CaptureStdout();
                const int opened = file.open();
                testing::internal::GetCapturedStdout();
                operation.fail_at(0);
                EXPECT_LT(opened, 0) << input.what << ", " << operation.name << " at call " << n;
                EXPECT_EQ(standin_byte_operation_calls(operation.counted), n)
                    << input.what << ", " << operation.name << " at call " << n;
            }
        }
    }
}

// Frame k of f, its bytes.
std::vector<std::uint8_t> frame_bytes(const fixture::Fixture& f, std::size_t k) {
    return {f.bytes.begin() + static_cast<long>(f.frame_offsets[k]),
            f.bytes.begin() + static_cast<long>(fixture::frame_end(f, k))};
}

// A SEEKTABLE block of points (first sample, offset from the first frame),
// each of a frame of frame_samples.
fixture::RawBlock seek_table(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& points,
                             std::uint16_t frame_samples) {
    fixture::RawBlock block;
    block.type = fixture::kBlockSeekTable;
    for (const auto& point : points) {
        for (const std::uint64_t value : {point.first, point.second}) {
            for (int shift = 56; shift >= 0; shift -= 8) {
                block.payload.push_back(static_cast<std::uint8_t>(value >> shift));
            }
        }
        block.payload.push_back(static_cast<std::uint8_t>(frame_samples >> 8));
        block.payload.push_back(static_cast<std::uint8_t>(frame_samples));
    }
    return block;
}

TEST(DecoderModes, ALandingOnACopyGoesBackThoughAnEarlierFrameFollowsIt) {
    // Behind frame 9 stand copies of frames 5 and 1, and the seek table sends
    // a seek into frame 5 to the copy: libFLAC lands there and hands over
    // the target, then come frame 1 again and frame 10. That jump is a
    // landing gone astray, not the place of lost frames: frames 6 to 9 play
    // from where they stand.
    fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 4096, 12 * 4096));
    const std::uint64_t copy_at = f.frame_offsets[10] - f.metadata_end;
    std::vector<std::uint8_t> copies = frame_bytes(f, 5);
    const std::vector<std::uint8_t> first = frame_bytes(f, 1);
    copies.insert(copies.end(), first.begin(), first.end());
    const std::vector<std::uint8_t> all = fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16);
    f.bytes.insert(f.bytes.begin() + static_cast<long>(f.frame_offsets[10]), copies.begin(), copies.end());
    std::vector<fixture::RawBlock> blocks = fixture::metadata_blocks(f.bytes);
    blocks.push_back(seek_table({{0, 0}, {5 * 4096, copy_at}}, 4096));
    const std::uint64_t target = 5 * 4096 + 100;
    fixture::OpenFile file(fixture::with_metadata(f, blocks));
    ASSERT_TRUE((file.open() == 0));
    file.decoder().seek(target);
    const std::vector<std::uint8_t> got = fixture::rest_of(file.decoder());
    const std::vector<std::uint8_t> want(all.begin() + static_cast<long>(target * 4), all.end());
    EXPECT_EQ(got.size(), want.size());
    const auto first_difference = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first;
    EXPECT_TRUE(got == want) << "from sample " << (first_difference - got.begin()) / 4;
}

TEST(DecoderModes, ADamagedFrameCostsTheHostTheSeeksOfTwoSearchesTwoRestartsAndOneLookAtAFollower) {
    // Its header holds, so the search from the last intact frame finds it
    // first, and libFLAC decoding it from there meets the damage again; the
    // search past it finds the next frame, which counts once the header
    // after it is looked at (there and back). libFLAC seeks nothing itself.
    const fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 4096, 40 * 4096));
    for (const std::size_t k : {std::size_t{5}, std::size_t{20}}) {
        fixture::OpenFile file(fixture::damage_frame_crc(f, k));
        ASSERT_TRUE((file.open() == 0));
        standin_byte_operation_calls_reset();
        testing::internal::CaptureStdout();
        std::size_t packets = 0;
        fixture::rest_of(file.decoder(), &packets);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(packets, f.frame_offsets.size()) << k;
        EXPECT_EQ(standin_byte_operation_calls(STANDIN_BYTE_SEEK), 6) << k;
    }
}

TEST(DecoderModes, ADamagedFramesSilenceIsZeroInEveryDepthDeliveredAsSixteenBits) {
    // Depths under 8 bits arrive as 16-bit samples like those over it: their
    // silence is 0, and only 8-bit silence rests at 0x80.
    for (const unsigned bits : {4u, 5u, 7u, 8u, 12u}) {
        const fixture::Fixture f = fixture::make(fixture::shaped(bits, 2, 1024, 6000));
        fixture::OpenFile file(fixture::damage_frame_crc(f, 2));
        ASSERT_EQ(file.open(), 0) << bits;
        testing::internal::CaptureStdout();
        const std::vector<std::uint8_t> got = fixture::rest_of(file.decoder());
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(got == fixture::reference_decode(f.bytes).pcm_with_silence({2})) << bits << " bits";
    }
}

TEST(DecoderModes, TheSearchAfterADamagedFirstFrameBeginsWhereTheMetadataEnds) {
    // An APPLICATION block holds a whole frame of another stream of the same
    // format: the first frame's place is silence, not that frame.
    fixture::StreamShape shape = fixture::shaped(16, 2, 1024, 6000);
    shape.seed = 2;
    const fixture::Fixture other = fixture::make(shape);
    shape.seed = 1;
    const fixture::Fixture f = fixture::make(shape);
    fixture::RawBlock application;
    application.type = fixture::kBlockApplication;
    application.payload = {'t', 'e', 's', 't'};
    const std::vector<std::uint8_t> first_of_other = frame_bytes(other, 0);
    application.payload.insert(application.payload.end(), first_of_other.begin(), first_of_other.end());
    std::vector<fixture::RawBlock> blocks = fixture::metadata_blocks(f.bytes);
    blocks.push_back(application);
    fixture::Fixture damaged = f;
    damaged.bytes = fixture::damage_frame_crc(f, 0);
    fixture::OpenFile file(fixture::with_metadata(damaged, blocks));
    ASSERT_EQ(file.open(), 0);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(fixture::rest_of(file.decoder()) == fixture::reference_decode(f.bytes).pcm_with_silence({0}));
    testing::internal::GetCapturedStdout();
}

TEST(DecoderModes, AVorbisCommentBlockLibflacCannotParseBehindId3v2TagsCostsItsTagsOnly) {
    // The metadata is read again from behind the tags, whose bodies hold
    // false frame syncs and a "fLaC": the stream plays.
    const fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 1152, 20000));
    fixture::RawBlock comments = fixture::vorbis_comment_block({"TITLE=t"}, "v");
    comments.payload[0] = 0xFF;  // a vendor length past the block
    std::vector<fixture::RawBlock> blocks = fixture::metadata_blocks(f.bytes);
    blocks.insert(blocks.begin() + 1, comments);
    const std::vector<std::uint8_t> stream = fixture::with_metadata(f, blocks);
    struct Case {
        unsigned major;
        bool footer;
    };
    for (const Case& c : {Case{2, false}, Case{3, false}, Case{4, false}, Case{4, true}}) {
        fixture::OpenFile file(fixture::joined(fixture::id3v2_tag(c.major, 3000, c.footer), stream));
        testing::internal::CaptureStdout();
        const int opened = file.open();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(opened, 0) << "version " << c.major << (c.footer ? " with a footer" : "");
        EXPECT_TRUE(fixture::rest_of(file.decoder()) == fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16))
            << "version " << c.major << (c.footer ? " with a footer" : "");
    }
}

}  // namespace

namespace {

// n bytes of a kind of damage: random, or 0xFF 0xF8 over and over.
std::vector<std::uint8_t> damage_bytes(std::size_t n, bool sync_runs) {
    std::vector<std::uint8_t> out(n);
    std::uint32_t x = 7;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = sync_runs ? (i % 2 == 0 ? 0xFF : 0xF8) : static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

TEST(DecoderModes, ASeekNearOrIntoDamageReadsAboutWhatItMovesPastNotTheFile) {
    // A minute of stereo with 2 MiB of damage inserted after frame 200:
    // libFLAC's own search would probe through it again and again. A seek
    // to just before the damage, to the first sample after it and past it,
    // on a fresh open, reads at most the damage once and a few MiB besides,
    // and gives the stream from its target.
    const fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 4096, 44100 * 60));
    const std::vector<std::uint8_t> all = fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16);
    const std::size_t damage = 2u << 20;
    for (const bool sync_runs : {false, true}) {
        std::vector<std::uint8_t> bytes = f.bytes;
        const std::vector<std::uint8_t> garbage = damage_bytes(damage, sync_runs);
        bytes.insert(bytes.begin() + static_cast<long>(f.frame_offsets[201]), garbage.begin(), garbage.end());
        for (const std::uint64_t target : {201 * 4096 - 100, 201 * 4096, 201 * 4096 + 5000, 400 * 4096}) {
            fixture::OpenFile file(bytes);
            ASSERT_EQ(file.open(), 0);
            testing::internal::CaptureStdout();
            std::vector<std::uint8_t> got;
            const std::uint64_t read = bytes_of_seek(file, target, 2, &got);
            testing::internal::GetCapturedStdout();
            EXPECT_LE(read, damage + (5u << 20)) << (sync_runs ? "0xFF 0xF8" : "random") << ", seek to " << target;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin() + static_cast<long>(target * 4)))
                << (sync_runs ? "0xFF 0xF8" : "random") << ", seek to " << target;
            EXPECT_FALSE(got.empty());
        }
    }
}

TEST(DecoderModes, ASeekIntoMoreDamageThanItsBudgetReadsTheBudgetAndGivesTheEnd) {
    // Two minutes of stereo, a byte flipped in every frame from frame 100
    // on (more than 8 MiB): no frame after it can be played, and a search
    // after a seek would have libFLAC decode every one of them. A seek into
    // that stretch has libFLAC read at most twice its budget (2 MiB for this
    // stream) and what one last candidate reads, the frame finder about as
    // much again, and gives the end; a seek to before the damage then plays
    // again.
    const fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 4096, 44100 * 120));
    const std::vector<std::uint8_t> all = fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16);
    std::vector<std::uint8_t> bytes = f.bytes;
    for (std::size_t k = 100; k < f.frame_offsets.size(); ++k) {
        bytes[(f.frame_offsets[k] + fixture::frame_end(f, k)) / 2] ^= 0x10;
    }
    ASSERT_GT(bytes.size() - f.frame_offsets[100], 8u << 20);
    for (const std::uint64_t target : {std::uint64_t{44100} * 30, std::uint64_t{44100} * 90}) {
        fixture::OpenFile file(bytes);
        ASSERT_EQ(file.open(), 0);
        testing::internal::CaptureStdout();
        std::vector<std::uint8_t> got;
        const std::uint64_t read = bytes_of_seek(file, target, 1, &got);
        std::vector<std::uint8_t> again;
        bytes_of_seek(file, 4096 * 50 + 7, 1, &again);
        testing::internal::GetCapturedStdout();
        EXPECT_LE(read, 2 * (4u << 20) + (1u << 20)) << target;
        EXPECT_TRUE(got.empty()) << target;
        ASSERT_FALSE(again.empty()) << target;
        EXPECT_TRUE(std::equal(again.begin(), again.end(), all.begin() + (4096 * 50 + 7) * 4)) << target;
    }
}

}  // namespace
