// The damage fuzzer's oracle against answers worked out by hand, its
// verdicts on plays doctored to show each fault, and recipes replayed
// through the built module: the seeds, hand-written ones, the known losses
// and every input the fuzzer kept (damage_regressions/).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/fuzz/damage_oracle.h"
#include "tests/fuzz/damage_play.h"
#include "tests/fuzz/damage_seeds.h"
#include "tests/support/plugin_session.h"

namespace {

using damage::Recipe;
using damage::Stream;

// Stream indices, as damage_streams.cpp lists them.
constexpr std::uint8_t kSilent0To2 = 0;
// The values are positions in the list that damage::streams() gives, so a stream inserted or moved
// there shifts what every case below is run on, and these numbers must change with it.
constexpr std::uint8_t kSilent3And4 = 1;
constexpr std::uint8_t kSilent4 = 2;
constexpr std::uint8_t kStereo16Tags = 3;
constexpr std::uint8_t kMono8 = 4;
constexpr std::uint8_t kSix12Unstated = 5;
constexpr std::uint8_t kStereo24 = 6;
// The numbering leaves gaps: 7 and 10 have no name here, so a new constant has to be counted from
// the list itself and not from its neighbour.
constexpr std::uint8_t kMono16Padding = 8;
constexpr std::uint8_t kMono8Unstated16384 = 9;
constexpr std::uint8_t kStereo16UnstatedPadding = 11;

// at() throws for an index past the list, so a list grown shorter stops a test instead of handing
// it memory that is no stream.
const Stream& stream(std::uint8_t i) { return damage::streams().at(i); }

// Leaves first_packets at 0 and ogg at false, so a recipe built here is a native one whose play
// reads to the end after the open and only then makes its first seek. A case that wants a shorter
// first run sets first_packets on the result.
Recipe recipe(std::uint8_t s, std::vector<damage::Damage> d, std::vector<damage::SeekStep> seeks = {}) {
    Recipe r;
    r.stream = s;
    r.damage = std::move(d);
    r.seeks = std::move(seeks);
    return r;
}

damage::Outcome quietly(const Recipe& r) {
    // Loading comes before the capture starts, so whatever it prints still reaches the console;
    // only the output of the play itself is held back.
    fixture::load_plugin();
    testing::internal::CaptureStdout();  // the console line of a decoding error
    damage::Outcome o = damage::carry_out(r);
    // Ends the capture and drops its text. googletest allows one capture of stdout at a time, so
    // every call must close its own before the next recipe is played, and calls must not be
    // nested.
    testing::internal::GetCapturedStdout();
    return o;
}

// The answer worked out by hand: the reference's frames in order, from the
// start sample on, the silent ones as silence of their length and the
// dropped ones left out; the play may end anywhere from `required` frames on.
struct Answer {
    // Indices of reference frames, not of packets: a silent frame keeps its full length in the
    // answer, so the frames after it stay at their own samples.
    std::vector<std::size_t> silent;
    // Looked up before the silent list, so a frame named in both is left out. A dropped frame
    // takes no room, and what follows moves up against what came before.
    std::vector<std::size_t> dropped;
    // A limit on the reference index, in which dropped frames count as well: with frames 0 to 4
    // dropped before a seek target and 10 required, frames 5 to 9 must come. It is handed to
    // delivery_of as its frame count, which turns it into bytes.
    std::size_t required_frames;  // frames (counted from the first) that must arrive
};

// Called twice for an answer: with the stream's frame count it gives the whole delivery, with
// required_frames the shortest one allowed. Since both calls walk the frames in the same order
// from the same start, the second result is a prefix of the first, and comparing its size alone is
// enough.
std::vector<std::uint8_t> delivery_of(const Stream& s, const Answer& a, std::size_t frames, std::uint64_t start) {
    std::vector<std::uint8_t> out;
    for (std::size_t k = 0; k < frames; ++k) {
        if (std::find(a.dropped.begin(), a.dropped.end(), k) != a.dropped.end()) {
            continue;
        }
        const std::vector<std::uint8_t>& pcm = s.reference.frames[k].pcm;
        const bool silent = std::find(a.silent.begin(), a.silent.end(), k) != a.silent.end();
        const std::uint64_t first = s.first_sample(k);
        // Samples of this frame that lie before the start. For a start of 5 * 4096 + 882, frame 5
        // begins at 20480 and loses 882; frame 4 begins 4978 earlier than the start, which the
        // minimum holds to its 4096 samples; frame 6 begins later and loses none. The comparison
        // comes first because the subtraction is unsigned and would wrap.
        const std::uint64_t skip = start > first ? std::min<std::uint64_t>(start - first, s.block(k)) : 0;
        // Bytes left after the skip. Frame 5 of stereo24 has 16384 bytes of 4 per sample, so 882
        // skipped samples leave 12856. A frame wholly before the start leaves 0 and adds nothing,
        // whether or not the answer lists it as dropped.
        const std::size_t n = pcm.size() - skip * s.sample_bytes();
        if (silent) {
            out.insert(out.end(), n, s.silence_byte());
        } else {
            // Copied from the tail, because the skipped samples are the front of the frame; with
            // no skip n is the full size and the whole frame is copied.
            out.insert(out.end(), pcm.end() - static_cast<long>(n), pcm.end());
        }
    }
    return out;
}

// Runs the oracle alone: the damage is applied in memory and the timeline computed from the file,
// with no plugin loaded. A failure here is therefore in the damage code, the oracle or the
// hand-written answer, not in the decoder.
TEST(DamageOracle, TimelineIsTheAnswerWorkedOutByHand) {
    struct Case {
        const char* what;
        std::uint8_t stream;
        std::vector<damage::Damage> damage;
        // The sample the timeline begins at: 0 for a play from the open, the target for a run
        // after a seek. It is given to the oracle and to delivery_of alike, so both cut the first
        // frame at the same place.
        std::uint64_t start;
        Answer answer;
    };
    // As a required count it says that the delivery may not stop early at all; the cases with 7, 8
    // or 9 instead are those whose file ends in damage, in a cut or in foreign frames.
    const std::size_t all = 10;  // frames of the three 1,024-sample streams and of stereo24
    // Positions are given from a frame's start, so flip(6, -1, 0xFF) inverts the byte just before
    // frame 6, the last of frame 5's CRC-16, and the answer names frame 5. Likewise cut_at(8, 200)
    // keeps 200 bytes of frame 8, which is then no whole frame, so frames 8 and 9 are both missing
    // from the answer.
    const Case cases[] = {
        {"undamaged", kStereo24, {}, 0, {{}, {}, all}},
        {"a flipped CRC byte in a middle frame", kStereo24, {damage::flip(6, -1, 0xFF)}, 0, {{5}, {}, all}},
        {"frames 0-2 silent, frame 3's CRC flipped", kSilent0To2, {damage::flip(4, -1, 0xFF)}, 0, {{3}, {}, all}},
        {"a deleted frame", kSilent3And4, {damage::deleted_frames(6, 1)}, 0, {{6}, {}, all}},
        {"garbage between two frames", kSilent4, {damage::inserted_sync_rich(7, 0, 300, 1)}, 0, {{}, {}, all}},
        {"a frame copied after a later one arrives once", kStereo24, {damage::duplicated_frame(2, 3)}, 0,
         {{}, {}, all}},
        {"a frame copied over its damaged original", kStereo24,
         {damage::duplicated_frame(3, 1), damage::zeroed(3, 20, 50)}, 0, {{}, {}, all}},
        {"a cut in frame 8: no silence for two blocks", kStereo24, {damage::cut_at(8, 200)}, 0, {{}, {8, 9}, 8}},
        {"a cut in the last frame: its silence may come", kStereo24, {damage::cut_at(9, 200)}, 0, {{9}, {}, 9}},
        {"a seek into a damaged frame: its silence from the target", kStereo24, {damage::flip(6, -1, 0xFF)},
         5 * 4096 + 882, {{5}, {0, 1, 2, 3, 4}, all}},
        {"a seek into an intact frame", kStereo24, {damage::flip(6, -1, 0xFF)}, 2 * 4096 + 441, {{5}, {0, 1}, all}},
        {"a frame of another rate in place of frame 4", kStereo24, {damage::foreign_frames(4, 1, damage::kOtherRate)}, 0,
         {{4}, {}, all}},
        {"frames of another channel count in place of frames 2-4", kStereo24,
         {damage::foreign_frames(2, 3, damage::kOtherChannels)}, 0, {{2, 3, 4}, {}, all}},
        {"two frames of another depth before frame 3 take no place", kStereo24,
         {damage::foreign_frames(3, 2, damage::kOtherDepth, true)}, 0, {{}, {}, all}},
        {"frames of a rate in hertz from frame 7 on: the audio ends at frame 6", kStereo24,
         {damage::foreign_frames(7, 64, damage::kRateInHertz)}, 0, {{}, {7, 8, 9}, 7}},
        {"the last frame of another rate: its silence may come", kStereo24,
         {damage::foreign_frames(9, 1, damage::kOtherRate)}, 0, {{9}, {}, 9}},
        {"a seek into a frame of another depth: its silence from the target", kStereo24,
         {damage::foreign_frames(5, 1, damage::kOtherDepth)}, 5 * 4096 + 882, {{5}, {0, 1, 2, 3, 4}, all}},
        {"a retyped seek table", kStereo24, {damage::retyped_block(0)}, 0, {{}, {}, all}},
        {"retyped padding, a seek into frame 2", kMono16Padding, {damage::retyped_block(2)}, 2 * 16384 + 441,
         {{}, {0, 1}, 5}},
    };
    for (const Case& c : cases) {
        const Stream& s = stream(c.stream);
        // Operations are applied in the order listed, each to the file the earlier ones left, so a
        // case with two of them can mean something else when they are swapped.
        const damage::DamagedFile file = damage::damaged(s, c.damage);
        const damage::Timeline t = damage::timeline_from(s, file, c.start);
        const std::vector<std::uint8_t> want = delivery_of(s, c.answer, s.frames(), c.start);
        // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and the case's name
        // instead of audio bytes.
        EXPECT_TRUE(t.bytes == want) << c.what << ": " << t.bytes.size() << " bytes, want " << want.size();
        // In bytes, like the oracle's own figure. For the cut in the last frame of stereo24 the
        // full answer is 10 frames or 163840 bytes, while 9 frames or 147456 bytes are required:
        // the final silence may come or stay away.
        EXPECT_EQ(t.required, delivery_of(s, c.answer, c.answer.required_frames, c.start).size()) << c.what;
    }
}

TEST(DamageOracle, AGapOfMoreThanFiveSecondsIsFilledOnlyWhenTheTotalIsStated) {
    // 13 frames of 16,384 samples are 4.83 s, 14 are 5.20 s.
    const Stream& s = stream(kMono8Unstated16384);
    // Stops the test if the stream at this index states a total, since the answers below hold only
    // for one that states none.
    ASSERT_EQ(s.stated_total, 0u);
    struct Case {
        unsigned deleted;
        Answer answer;
    };
    // One more deleted frame turns the answer round. With 13 gone each of them comes as silence
    // and later audio keeps its place; with 14 gone none does, and frame 0 is followed directly by
    // the first frame after the gap.
    const Case cases[] = {
        {13, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, {}, 16}},
        {14, {{}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 16}},
    };
    for (const Case& c : cases) {
        // Deleting from frame 1 leaves frame 0 standing, so the gap lies after an intact frame and
        // is not a missing beginning of the stream.
        const damage::DamagedFile file = damage::damaged(s, {damage::deleted_frames(1, c.deleted)});
        const damage::Timeline t = damage::timeline_from(s, file, 0);
        EXPECT_TRUE(t.bytes == delivery_of(s, c.answer, s.frames(), 0)) << c.deleted << " frames deleted";
        // Here the whole timeline is required, not just a prefix: the gap is in the middle, and
        // the audio that follows it has to arrive in both cases.
        EXPECT_EQ(t.required, t.bytes.size()) << c.deleted << " frames deleted";
    }
}

// The answer as passes over the reference's frames, one per stream the play
// goes through, the first from the start sample; the last pass must arrive
// up to its required frames, into *required (bytes).
std::vector<std::uint8_t> delivery_of_passes(const Stream& s, const std::vector<Answer>& passes, std::uint64_t start,
                                             std::size_t* required) {
    std::vector<std::uint8_t> out;
    for (std::size_t p = 0; p < passes.size(); ++p) {
        // Only the first pass starts at the seek target; a joined stream is played from its
        // beginning. The required size is then written anew in each pass before that pass is
        // appended, so it is all earlier passes in full plus the current one's required part, and
        // the last pass's figure stands. Two whole passes of stereo24 with frame 8 dropped from
        // the second give 163840 + 147456 = 311296 bytes.
        const std::uint64_t from = p == 0 ? start : 0;
        *required = out.size() + delivery_of(s, passes[p], passes[p].required_frames, from).size();
        const std::vector<std::uint8_t> pass = delivery_of(s, passes[p], s.frames(), from);
        out.insert(out.end(), pass.begin(), pass.end());
    }
    return out;
}

// Files joined end to end and metadata lengths made larger.
TEST(DamageOracle, JoinedStreamsAndLengthenedBlocksGiveTheAnswersWorkedOutByHand) {
    struct Case {
        const char* what;
        std::uint8_t stream;
        std::vector<damage::Damage> damage;
        std::uint64_t start;
        // One answer for each stream the play goes through. Frame indices start again at 0 in
        // each, so {8} in the second pass is frame 8 of the copy.
        std::vector<Answer> passes;
        bool joined;  // the delivery meets a joined stream where the first pass ends
        // Stays false where no join is met, as the oracle's flag does too; it tells a join that
        // plays on from one at which the audio ends.
        bool same_format;
    };
    const std::size_t all = 10;
    const Answer whole{{}, {}, all};
    // stereo24's last frames: 9 is the file's last 20,452 bytes, 8 the 20,478 before.
    const int in_the_copys_frame_8 = -30000;
    // For a stream of 10 frames, frame 10 stands for the end of the file, so the order of
    // operations decides what is hit: a flip before the join damages the original's last frame, a
    // flip after it counts back from the end of the copy. 30000 bytes back from there passes frame
    // 9's 20452 and goes 9548 into frame 8, counted from that frame's end. The 8-frame stream uses
    // frame 8 in the same way.
    const Case cases[] = {
        {"the stream joined to itself plays twice", kStereo24, {damage::joined_stream()}, 0, {whole, whole}, true, true},
        {"its last frame damaged: the marker is passed over, and the copy's last frame stands in", kStereo24,
         {damage::flip(10, -1, 0xFF), damage::joined_stream()}, 0, {whole}, false, false},
        {"joined to one of another rate: the audio ends at the join", kStereo24,
         {damage::joined_stream(damage::kOtherRate)}, 0, {whole}, true, false},
        {"a frame of the joined copy damaged, a total stated: no silence past it", kStereo24,
         {damage::joined_stream(), damage::flip(10, in_the_copys_frame_8, 0xFF)}, 0, {whole, {{}, {8}, all}}, true, true},
        {"a frame of the joined copy damaged, no total stated: its silence", kSix12Unstated,
         {damage::joined_stream(), damage::flip(8, -15000, 0xFF)}, 0, {{{}, {}, 8}, {{6}, {}, 8}}, true, true},
        {"a seek into the first stream plays on into the joined one", kStereo24, {damage::joined_stream()},
         6 * 4096 + 441, {{{}, {0, 1, 2, 3, 4, 5}, all}, whole}, true, true},
        {"the last block lengthened to frame 1's end: frames 0 and 1 are found", kStereo24,
         {damage::lengthened_block(0, damage::kToFrameEnd, 1)}, 0, {whole}, false, false},
        {"the last block lengthened into frame 1", kSix12Unstated, {damage::lengthened_block(0, damage::kIntoFrame, 1)}, 0,
         {{{}, {}, 8}}, false, false},
        {"lengthened to frame 1's end, no total stated: the stream begins at frame 2", kSix12Unstated,
         {damage::lengthened_block(0, damage::kToFrameEnd, 1)}, 2 * 4096, {{{}, {0, 1}, 8}}, false, false},
        {"a hidden frame found after damage, with no frame after it, counts for nothing", kStereo24,
         {damage::lengthened_block(0, damage::kToFrameEnd, 3), damage::flip(1, -1, 0xFF), damage::flip(2, 2, 0x01)}, 0,
         {{{0, 1, 2}, {}, all}}, false, false},
    };
    for (const Case& c : cases) {
        const Stream& s = stream(c.stream);
        const damage::DamagedFile file = damage::damaged(s, c.damage);
        const damage::Timeline t = damage::timeline_from(s, file, c.start);
        // Filled in by delivery_of_passes, which writes it once per pass; a case needs at least
        // one pass for it to mean anything.
        std::size_t required = 0;
        const std::vector<std::uint8_t> want = delivery_of_passes(s, c.passes, c.start, &required);
        EXPECT_TRUE(t.bytes == want) << c.what << ": " << t.bytes.size() << " bytes, want " << want.size();
        EXPECT_EQ(t.required, required) << c.what;
        // The join is expected where the first pass ends, in bytes from the start of this delivery
        // and not of the stream. For the seek to 6 * 4096 + 441 = 25017 that is the remaining
        // 15943 samples, 63772 bytes.
        const std::size_t first_pass = delivery_of(s, c.passes[0], s.frames(), c.start).size();
        // A case without a join must give the marker value itself, so a join seen by mistake fails
        // even when the audio happens to agree.
        EXPECT_EQ(t.join_at, c.joined ? first_pass : damage::Timeline::kNoJoin) << c.what;
        EXPECT_EQ(t.joined_same_format, c.same_format) << c.what;
    }
}

// Where the stream begins and how far its metadata runs, as a reader that
// follows the block lengths finds them.
TEST(DamageOracle, ALengthenedLastBlockEndsTheMetadataWhereItsLengthSays) {
    const Stream& s = stream(kSix12Unstated);
    struct Case {
        const char* what;
        std::vector<damage::Damage> damage;
        // A byte offset in the damaged file, found by adding up block lengths; it may lie past the
        // last byte, as the last case expects.
        std::size_t metadata_end;
        // The reference sample at which the stream is taken to begin, which moves only when the
        // metadata ends exactly on a frame boundary.
        std::uint64_t start;
    };
    // Ending at frame 2's end makes frame 3 the first the reader meets, so the start is 3 * 4096 =
    // 12288. The other three ends, in the middle of frame 2, 10 bytes into the audio and past the
    // file, leave the start at 0. In the last case the second lengthening adds its 10 bytes to the
    // length the first one already wrote, so their order matters.
    const Case cases[] = {
        {"to frame 2's end", {damage::lengthened_block(0, damage::kToFrameEnd, 2)}, s.frame_begin(3), 3 * 4096},
        {"into frame 2", {damage::lengthened_block(0, damage::kIntoFrame, 2)},
         s.frame_begin(2) + (s.frame_begin(3) - s.frame_begin(2)) / 2, 0},
        {"by 10 bytes", {damage::lengthened_block(0, damage::kByBytes, 10)}, s.fixture.metadata_end + 10, 0},
        {"to the file's end and 10 bytes past it",
         {damage::lengthened_block(0, damage::kToFrameEnd, 7), damage::lengthened_block(0, damage::kByBytes, 10)},
         s.fixture.bytes.size() + 10, 0},
    };
    for (const Case& c : cases) {
        const damage::DamagedFile file = damage::damaged(s, c.damage);
        EXPECT_EQ(damage::metadata_end_read(file), c.metadata_end) << c.what;
        EXPECT_EQ(damage::stream_start(s, file), c.start) << c.what;
    }
}

TEST(DamageOracle, TheReportedTotalIsTheSampleCountOfTheDuration) {
    const Stream& s = stream(kStereo24);
    // The loop takes totals whose durations are whole microseconds, such as 441 samples in 10000,
    // together with ones that lose a fraction, and the smallest total there can be.
    for (std::uint64_t total : {std::uint64_t{1}, std::uint64_t{441}, std::uint64_t{44100}, std::uint64_t{40960},
                                std::uint64_t{123457}, std::uint64_t{655360}}) {
        // As the plugin reports it: the duration in double, truncated to microseconds.
        const auto duration = static_cast<std::int64_t>(static_cast<double>(total) / 44100.0 * 1000000.0);
        // One sample lasts 22.68 microseconds and is reported as 22, which is 0.97 of a sample:
        // cutting the fraction off on the way back would give 0. Truncation loses less than a
        // microsecond, about 0.044 of a sample, so the nearest count above or at the reported time
        // is the true one.
        EXPECT_EQ(damage::reported_total(s, duration), total);
    }
    // A duration of zero must come back as zero and not be rounded up to one sample.
    EXPECT_EQ(damage::reported_total(s, 0), 0u);
}

// Doctorings of a play: the n-th packet (its step with it) left out,
// replaced, or another put before or after it.
using Doctor = std::function<void(fixture::Play&)>;

// Turns a packet's number into the index of the read that gave it. The two differ because steps
// also hold the open, the seeks, the close and reads that gave no data. The packet has to exist:
// the value returned otherwise is one past the last step, which the doctorings below would use as
// a position.
std::size_t packet_step(const fixture::Play& p, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < p.steps.size(); ++i) {
        // The counter sits last in the condition, so it moves on only for reads that gave bytes.
        // Put earlier, it would count the open and the seeks too and point at the wrong step.
        if (p.steps[i].kind == fixture::PlayStep::kPacket && p.steps[i].result > 0 && seen++ == n) {
            return i;
        }
    }
    return p.steps.size();
}

// n is captured by value, as the returned function runs long after this call has ended.
Doctor without(std::size_t n) {
    return [=](fixture::Play& p) {
        // The step and the packet are removed together: the two lists run in parallel, and
        // removing one alone would pair every later read with another read's bytes.
        p.steps.erase(p.steps.begin() + static_cast<long>(packet_step(p, n)));
        p.packets.erase(p.packets.begin() + static_cast<long>(n));
    };
}

Doctor replaced(std::size_t n, std::vector<std::uint8_t> bytes) {
    return [=](fixture::Play& p) {
        // The read's result follows the new size, so the play stays consistent with itself and the
        // only thing left to find is the content or the length of the packet.
        p.steps[packet_step(p, n)].result = static_cast<std::int64_t>(bytes.size());
        p.packets[n] = bytes;
    };
}

Doctor put_in(std::size_t n, bool after, std::vector<std::uint8_t> bytes) {
    return [=](fixture::Play& p) {
        // Places the new read directly next to packet n's own, so it falls in the same run, before
        // or after the seek. Empty bytes make a read with result 0: put before packet 1 it becomes
        // step 2, after the open and packet 0, which is the step the expected message names.
        p.steps.insert(p.steps.begin() + static_cast<long>(packet_step(p, n) + (after ? 1 : 0)),
                       {fixture::PlayStep::kPacket, static_cast<std::int64_t>(bytes.size())});
        p.packets.insert(p.packets.begin() + static_cast<long>(n + (after ? 1 : 0)), bytes);
    };
}

// The open failing, or the file not taken at all: no packets, no seeks.
Doctor failed_open(bool recognised) {
    return [=](fixture::Play& p) {
        // Starts from an empty play, so no packet, seek or duration of the good one is left over
        // to be judged.
        p = fixture::Play{};
        p.recognised = recognised;
        // A recognised file was opened, so its play needs the failed open, the close and a single
        // release of the byte stream; without the release count the contract's fault could be
        // named in place of the failed open. A file not recognised has no steps at all.
        if (recognised) {
            p.header_result = -1;
            p.final_result = -1;
            p.releases = 1;
            p.steps = {{fixture::PlayStep::kOpen, -1}, {fixture::PlayStep::kClose, 0}};
        }
    };
}

// The correct play of a damaged file, then doctored: each doctoring must be
// named for what it shows.
TEST(DamageOracle, FlagsEveryLossMisplacementAndBadPacket) {
    // Frame 5's CRC flipped; the whole play, then a seek into frame 4 (20,286)
    // played to the end. Packets: frames 0-4, frame 5's silence, frames 6-9.
    const Recipe r = recipe(kStereo24, {damage::flip(6, -1, 0xFF)}, {damage::seek_to_share(0.5)});
    // The undoctored play must be faultless first, or a fault found below could be the decoder's
    // own and not the doctoring's.
    const damage::Outcome good = quietly(r);
    ASSERT_EQ(good.fault, "");
    // 10 packets from the open and 6 after the seek. Half of 40960 is 20480, which comes down to
    // 20286, 46 times 441; the run then gives the last 194 samples of frame 4, frame 5's silence
    // and frames 6 to 9. The cases below count on this: packets 0 to 9 belong to the first run and
    // packet 10 opens the second.
    ASSERT_EQ(good.play.packets.size(), 16u);
    const Stream& s = *good.stream;
    // As long as a full frame, so a packet swapped for it keeps every later sample in place and
    // only the content is wrong.
    const std::vector<std::uint8_t> silence(s.reference.frames[5].pcm.size(), s.silence_byte());

    const std::vector<std::uint8_t> frame3 = good.play.packets[3];
    // Frames 0 and 1 in one packet: the audio is right and in order, and only the packet's 32768
    // bytes break the limit of one block.
    std::vector<std::uint8_t> two_blocks = good.play.packets[0];
    two_blocks.insert(two_blocks.end(), good.play.packets[1].begin(), good.play.packets[1].end());
    struct Case {
        const char* what;
        Doctor doctor;
        // A part of the message, not all of it, but enough to fix the sample and the frame blamed:
        // a doctoring caught for another reason fails the test.
        const char* named;
    };
    // Where several packets go, the highest number is removed first, because removing packet 8
    // would turn 9 into 8. The loss of the whole second run works the other way round: packet 10
    // is removed six times, each time the next one having moved up into its place.
    const Case cases[] = {
        {"an intact frame lost", without(2),
         "the play from the open: at sample 8192 came frame 3's audio where intact frame 2 (samples 8192-12287) belongs"},
        {"an intact frame as silence", replaced(3, silence),
         "at sample 12288 came silence where intact frame 3 (samples 12288-16383) belongs"},
        {"a damaged frame's audio", replaced(5, s.reference.frames[5].pcm),
         "at sample 20480 came frame 5's audio where the silence of damaged frame 5 (samples 20480-24575) belongs"},
        {"a frame twice", put_in(4, false, frame3), "at sample 16384 came frame 3's audio where intact frame 4"},
        {"the damaged frame's silence left out", without(5), "at sample 20480 came frame 6's audio where the silence"},
        {"the last two frames lost", [&](fixture::Play& p) { without(9)(p); without(8)(p); },
         "the play from the open: the delivery ended at sample 32768, losing intact frame 8 (samples 32768-36863) and "
         "1 intact frame after it"},
        {"everything from the damaged frame on lost",
         [&](fixture::Play& p) { for (std::size_t n = 9; n >= 5; --n) without(n)(p); },
         "the play from the open: the delivery ended at sample 20480, losing the silence of damaged frame 5 (samples "
         "20480-24575) and 4 intact frames after it"},
        {"silence past the stated total", put_in(9, true, silence),
         "the play from the open: 4096 samples of silence came past the end of the timeline at sample 40960 (the "
         "stated total is 40960)"},
        {"the seek's first packet lost", without(10),
         "seek 0 to sample 20286: at sample 20286 came silence where intact frame 4 (samples 20286-20479) belongs"},
        {"nothing after the seek", [&](fixture::Play& p) { for (int i = 0; i < 6; ++i) without(10)(p); },
         "seek 0 to sample 20286: the delivery ended at sample 20286, losing intact frame 4 (samples 20286-20479) "
         "and 4 intact frames after it"},
        {"an empty packet", put_in(1, false, {}), "read packet gave 0 at step 2"},
        {"a packet of two blocks", [&](fixture::Play& p) { without(1)(p); replaced(0, two_blocks)(p); },
         "packet 0 holds 32768 bytes; a packet holds 1 to 4096 samples of 4 bytes"},
        {"a packet of half a sample", replaced(0, {0, 0}), "packet 0 holds 2 bytes"},
        {"the open failed", failed_open(true),
         "the open failed, though the metadata is the stream's and 9 intact frames stand"},
        {"the file not recognised", failed_open(false),
         "the file was not recognised, though the metadata is the stream's and 9 intact frames stand"},
        {"a sample short of the stated total",
         [](fixture::Play& p) { p.duration = static_cast<std::int64_t>(40959 / 44100.0 * 1000000.0); },
         "the open reported 40959 samples where STREAMINFO states 40960"},
    };
    for (const Case& c : cases) {
        // Each case works on its own copy, so doctorings do not add up.
        fixture::Play doctored = good.play;
        c.doctor(doctored);
        // The file and the seek targets are still those of the good play; only the play differs,
        // so whatever is reported comes from the doctoring.
        const std::string fault = damage::fault_in_damaged_play(s, good.file, good.seek_samples, doctored);
        EXPECT_NE(fault.find(c.named), std::string::npos) << c.what << ": " << fault;
    }
    // The contract's faults too.
    fixture::Play released_twice = good.play;
    // The audio is untouched here, so this fault can come from the release count alone, and the
    // message is compared whole.
    released_twice.releases = 2;
    EXPECT_EQ(damage::fault_in_damaged_play(s, good.file, good.seek_samples, released_twice),
              "the byte stream was released 2 times, not once");
}

// Until a play has met the joined stream, a seek's search may land in it
// (its numbers hold the target too), and the seek's run is not judged; once
// met, every seek must play on into it.
TEST(DamageOracle, ASeekIsJudgedOnTheJoinedStreamOnceThePlayHasMetIt) {
    struct Case {
        const char* what;
        // Decides whether the run before the seek gets as far as the join: 0 plays through both
        // streams, 3 stops in the first one.
        unsigned first_packets;  // 0: the whole play
        const char* named;       // for the seek's last packet lost; empty: not a fault
    };
    const Case cases[] = {
        {"after a play to the end", 0, "the delivery ended at sample 77824, losing intact frame 9 of a joined stream"},
        {"after three packets", 3, ""},
    };
    for (const Case& c : cases) {
        Recipe r = recipe(kStereo24, {damage::joined_stream()}, {damage::seek_to_share(0.9)});
        // Set after the recipe is built, which leaves it at 0.
        r.first_packets = static_cast<std::uint8_t>(c.first_packets);
        const damage::Outcome o = quietly(r);
        ASSERT_EQ(o.fault, "") << c.what;
        fixture::Play doctored = o.play;
        // The last packet belongs to the seek's run and is frame 9 of the joined copy. It begins
        // at 40960 + 9 * 4096 = 77824, the sample at which the message says the delivery ended.
        without(doctored.packets.size() - 1)(doctored);
        const std::string fault = damage::fault_in_damaged_play(*o.stream, o.file, o.seek_samples, doctored);
        // An empty text is found in any string, so this line proves nothing for the second case;
        // the next one, which ties an empty fault to an empty expectation, does.
        EXPECT_NE(fault.find(c.named), std::string::npos) << c.what << ": " << fault;
        EXPECT_EQ(fault.empty(), *c.named == '\0') << c.what << ": " << fault;
    }
}

TEST(DamageOracle, AStreamThatStatesNoTotalMustReportTheEndOfTheFrameItEndsWith) {
    // 7 frames of 4,096 samples and one of 2,000: 30,672. A file that ends
    // in damage proves no total.
    struct Case {
        const char* what;
        std::vector<damage::Damage> damage;
        // The total the file gives away by its last frame, in samples. With the first two frames
        // hidden by the metadata it counts from frame 2: 30672 - 8192 = 22480.
        std::uint64_t total;
        const char* named;  // for a total one sample short; empty: not a fault
    };
    const Case cases[] = {
        {"undamaged", {}, 30672, "the open reported 30671 samples where the last frame ends at 30672"},
        {"frame 3 damaged", {damage::flip(4, -1, 0xFF)}, 30672,
         "the open reported 30671 samples where the last frame ends at 30672"},
        {"the last frame cut", {damage::cut_at(7, 30)}, 30672, ""},
        {"the last block lengthened to frame 1's end: the stream begins at frame 2",
         {damage::lengthened_block(0, damage::kToFrameEnd, 1)}, 30672 - 2 * 4096,
         "the open reported 22479 samples where the last frame ends at 22480"},
    };
    for (const Case& c : cases) {
        const damage::Outcome o = quietly(recipe(kSix12Unstated, c.damage));
        // The decoder's own total is judged here, before the duration is altered. The lines after
        // it show that the same check would have noticed a total one sample lower.
        ASSERT_EQ(o.fault, "") << c.what;
        fixture::Play short_total = o.play;
        // Made with the same arithmetic as a real report, a double cut to whole microseconds, so
        // that the oracle reads back exactly one sample less and not a fraction.
        short_total.duration = static_cast<std::int64_t>(static_cast<double>(c.total - 1) / 44100.0 * 1000000.0);
        const std::string fault = damage::fault_in_damaged_play(*o.stream, o.file, o.seek_samples, short_total);
        // Compares the beginning of the fault with the expected text. For an empty expectation
        // both sides are empty whatever the fault says, so the next line demands that such a case
        // has no fault at all.
        EXPECT_EQ(fault.substr(0, std::string(c.named).size()), c.named) << c.what << ": " << fault;
        EXPECT_EQ(fault.empty(), *c.named == '\0') << c.what << ": " << fault;
    }
}

TEST(DamageOracle, AFrameForgedPastItsChecksIsNotJudgedOnTheTimeline) {
    // Frame 4 of digital silence made a constant of 256 in its first
    // channel, with its CRC-16 written again: libFLAC takes it for a frame,
    // and any decoder would deliver it.
    const Stream& s = stream(kSilent4);
    // Put together by hand, because the damage operations do not write a CRC again; bytes and
    // occurrences both have to be filled in before the oracle is asked.
    damage::DamagedFile file;
    file.bytes = s.fixture.bytes;
    // Digital silence has 0 there, so inverting the lowest bit of the high byte makes the constant
    // 0x0100, that is 256.
    file.bytes[s.frame_begin(4) + 7] ^= 0x01;  // 6 header bytes, the subframe's type, the constant's high byte
    // Must come after the change, since the checksum covers the altered byte. Without it the frame
    // would fail its CRC-16 and be ordinary damage, due as silence.
    fixture::restamp_frame_crc16(file.bytes, s.frame_begin(4), s.frame_end(4));
    // Searched for again in the finished bytes. The forged frame no longer equals its reference,
    // so one fewer is found, which the next line makes sure of.
    file.occurrences = damage::occurrences_in(s, file.bytes);
    ASSERT_EQ(file.occurrences.size(), s.frames() - 1);
    EXPECT_TRUE(damage::has_forged_frame(s, file));
    // The opposite case: the same frame 4 with the last byte of its CRC flipped fails its check,
    // and so must not count as forged.
    EXPECT_FALSE(damage::has_forged_frame(s, damage::damaged(s, {damage::flip(5, -1, 0xFF)})));

    fixture::load_plugin();
    const fixture::Play play = fixture::play(file.bytes);
    const damage::Timeline t = damage::timeline_from(s, file, 0);
    // Shows that the last expectation is a real one: the play does differ from the timeline, so
    // the empty fault comes from the exemption for forged frames and not from a match.
    ASSERT_FALSE(play.all_pcm() == t.bytes);  // the forged frame arrived where silence was due
    EXPECT_EQ(damage::fault_in_damaged_play(s, file, {}, play), "");
}

// A plain decode meets every foreign frame, intact, and reads a file whose
// seek table, comment block or padding says STREAMINFO: neither is a frame
// forged past its checks.
TEST(DamageOracle, FramesOfAnotherFormatAreNoForgery) {
    const Stream& s = stream(kStereo24);
    // Runs over the enum's count, so a format added before kForeignFormats is tried here without a
    // change to the test.
    for (unsigned f = 0; f < damage::kForeignFormats; ++f) {
        const auto format = static_cast<damage::ForeignFormat>(f);
        EXPECT_FALSE(damage::has_forged_frame(s, damage::damaged(s, {damage::foreign_frames(3, 2, format)}))) << f;
        // The inserted form leaves frames 3 and 4 themselves standing after the foreign ones, so
        // their numbers occur twice in the file; that must not look like a forgery either.
        EXPECT_FALSE(damage::has_forged_frame(s, damage::damaged(s, {damage::foreign_frames(3, 2, format, true)})))
            << f << ", inserted";
    }
}

TEST(DamageOracle, RetypedBlocksAreNoForgery) {
    for (std::uint8_t i : {kStereo24, kStereo16Tags, kMono16Padding, kStereo16UnstatedPadding}) {
        // Tries each of the first three blocks after STREAMINFO, so that the seek table, the
        // comments and the padding are met on the streams that have them.
        for (unsigned block = 0; block < 3; ++block) {
            const damage::DamagedFile file = damage::damaged(stream(i), {damage::retyped_block(block)});
            EXPECT_FALSE(damage::has_forged_frame(stream(i), file)) << stream(i).name << ", block " << block;
        }
    }
}

TEST(DamageReplay, SeedsPlayClean) {
    for (const damage::NamedRecipe& seed : damage::seed_recipes()) {
        const damage::Outcome o = quietly(seed.recipe);
        EXPECT_EQ(o.fault, "") << seed.name;
        // Asked for separately, so that a seed counts as played only when its play got as far as
        // making a stream.
        EXPECT_TRUE(o.play.stream_made) << seed.name;
    }
}

// Recipes whose right answer today's decoder gives.
TEST(DamageReplay, HandWrittenRecipesPlayClean) {
    struct Case {
        const char* what;
        Recipe recipe;
    };
    // None of these sets first_packets, so each plays to the end before its first seek and the
    // oracle judges that run as well. Seek values are samples or shares of the undamaged length.
    // The seek past the end asks for 40960 + 2205 = 43165, which stays as it is because the
    // reduction is modulo the length plus a block, 45056. A run of 64 foreign frames is the
    // longest there is and here means up to the last frame.
    const Case cases[] = {
        {"frames 3 and 4 silent, frame 7 damaged", recipe(kSilent3And4, {damage::flip(8, -1, 0xFF)})},
        {"a seek into a damaged frame", recipe(kStereo24, {damage::burst(5, 300, 20, 9)},
                                               {damage::seek_to_sample(5 * 4096 + 441 * 3), damage::seek_to_sample(0, 2)})},
        {"a seek past the end goes to the start", recipe(kStereo24, {}, {damage::seek_to_sample(40960 + 441 * 5, 3)})},
        {"seek points all wrong", recipe(kStereo16Tags,
                                          {damage::metadata(damage::kSeekPointOffset, damage::kSmall, 7, 0, 1),
                                           damage::metadata(damage::kSeekPointOffset, damage::kHuge, 7, 0, 2),
                                           damage::metadata(damage::kSeekPointSample, damage::kNudged, 0, 3000, 3)},
                                          {damage::seek_to_share(0.3, 2), damage::seek_to_share(0.8, 2),
                                           damage::seek_to_share(0.6)})},
        {"a vendor length past the block", recipe(kSix12Unstated, {damage::metadata(damage::kVendorLength, damage::kHuge, 0)},
                                                  {damage::seek_to_share(0.5)})},
        {"a comment count past the block", recipe(kSix12Unstated, {damage::metadata(damage::kCommentCount, damage::kSmall, 900)})},
        {"an 8-bit frame zeroed", recipe(kMono8, {damage::zeroed(20, 3, 40)}, {damage::seek_to_share(0.5)})},
        {"a stream that states no total, its last frame cut", recipe(kSix12Unstated, {damage::cut_at(7, 30)})},
        {"14 frames deleted from a stream that states no total",
         recipe(kMono8Unstated16384, {damage::deleted_frames(1, 14)}, {damage::seek_to_share(0.95)})},
        {"the first frame of another rate", recipe(kSix12Unstated, {damage::foreign_frames(0, 1, damage::kOtherRate)},
                                                    {damage::seek_to_sample(441, 2), damage::seek_to_share(0.6)})},
        {"frames of other formats in turn, one before a frame",
         recipe(kMono8, {damage::foreign_frames(10, 2, damage::kOtherChannels),
                         damage::foreign_frames(12, 1, damage::kOtherDepth, true),
                         damage::foreign_frames(13, 3, damage::kRateInHertz)},
                {damage::seek_to_sample(11 * 192 + 441 * 0), damage::seek_to_share(0.3, 3)})},
        {"every frame of a stream that states no total foreign from frame 9 on",
         recipe(kStereo16UnstatedPadding, {damage::foreign_frames(9, 64, damage::kOtherDepth)},
                {damage::seek_to_share(0.1, 3), damage::seek_to_share(0.8)})},
        {"every frame foreign", recipe(kStereo24, {damage::foreign_frames(0, 64, damage::kOtherChannels)},
                                       {damage::seek_to_share(0.5)})},
        {"each block after STREAMINFO retyped, seeks by the table",
         recipe(kMono16Padding, {damage::retyped_block(0), damage::retyped_block(1), damage::retyped_block(2)},
                {damage::seek_to_share(0.35, 2), damage::seek_to_share(0.9), damage::seek_to_share(0.05, 1)})},
        {"a retyped comment block and damage in the audio",
         recipe(kStereo16Tags, {damage::retyped_block(1), damage::flip(7, -1, 0xFF)}, {damage::seek_to_share(0.3)})},
        {"a stream joined to itself, seeks after a play to the end",
         recipe(kMono16Padding, {damage::joined_stream()},
                {damage::seek_to_share(0.7), damage::seek_to_share(0.2, 2), damage::seek_to_sample(441, 1)})},
        {"a stream joined to itself, its last frame damaged",
         recipe(kMono8, {damage::flip(40, -1, 0xFF), damage::joined_stream()},
                {damage::seek_to_share(0.5, 3), damage::seek_to_share(0.99)})},
        {"a stream joined to one of another channel count",
         recipe(kStereo16Tags, {damage::joined_stream(damage::kOtherChannels)},
                {damage::seek_to_share(0.95), damage::seek_to_share(0.1, 2)})},
        {"a stream that states no total joined to one of a rate in hertz",
         recipe(kStereo16UnstatedPadding, {damage::joined_stream(damage::kRateInHertz)}, {damage::seek_to_share(0.5)})},
        {"the last block lengthened into a frame",
         recipe(kMono8, {damage::lengthened_block(0, damage::kIntoFrame, 3)},
                {damage::seek_to_share(0.6, 2), damage::seek_to_share(0.01)})},
        {"the last block lengthened to a frame's end",
         recipe(kStereo16Tags, {damage::lengthened_block(1, damage::kToFrameEnd, 2)},
                {damage::seek_to_share(0.8), damage::seek_to_share(0.02, 2)})},
        {"the last block lengthened into a frame, no total stated",
         recipe(kSix12Unstated, {damage::lengthened_block(0, damage::kIntoFrame, 2)}, {damage::seek_to_share(0.3)})},
        {"the last block lengthened to a frame's end, no total stated: the stream begins after it",
         recipe(kStereo16UnstatedPadding, {damage::lengthened_block(1, damage::kToFrameEnd, 4)},
                {damage::seek_to_share(0.5, 2), damage::seek_to_sample(0, 3)})},
        {"a block before the last lengthened into the audio",
         recipe(kMono16Padding, {damage::lengthened_block(1, damage::kIntoFrame, 3)}, {damage::seek_to_share(0.3)})},
        {"hidden frames after damage: one with no frame after it counts for nothing",
         recipe(kStereo24, {damage::lengthened_block(0, damage::kToFrameEnd, 3), damage::flip(1, -1, 0xFF),
                            damage::flip(2, 2, 0x01)})},
    };
    for (const Case& c : cases) {
        const damage::Outcome o = quietly(c.recipe);
        // Compared with an empty string so that a failure prints the oracle's own sentence about
        // what was lost and where.
        EXPECT_EQ(o.fault, "") << c.what;
    }
}

// Losses an earlier decoder showed: frames after digital silence followed
// by damage, and a frame behind sync-rich garbage.
TEST(DamageReplay, KnownLossesPlayClean) {
    struct Case {
        const char* what;
        Recipe recipe;
    };
    // As elsewhere, an offset of -1 from frame 4 is the last byte of frame 3. The garbage goes in
    // at offset 0 of frame 12, so that no byte of a frame is changed and every frame has to be
    // found.
    const Case cases[] = {
        {"frames 0-2 digital silence, the last byte of frame 3 flipped",
         recipe(kSilent0To2, {damage::flip(4, -1, 0xFF)})},
        {"frames 3-4 silent, frame 5 damaged", recipe(kSilent3And4, {damage::flip(6, -1, 0xFF)})},
        {"frame 3 damaged, frame 4 silent, frame 5 damaged",
         recipe(kSilent4, {damage::flip(4, -1, 0xFF), damage::flip(6, -1, 0xFF)})},
        {"802 bytes of sync-rich garbage before frame 12",
         recipe(kStereo16Tags, {damage::inserted_sync_rich(12, 0, 802, 23)})},
    };
    for (const Case& c : cases) {
        const damage::Outcome o = quietly(c.recipe);
        EXPECT_EQ(o.fault, "") << c.what;
    }
}

// Every recipe the fuzzer found a fault with, as it was found.
TEST(DamageReplay, KeptInputsPlayClean) {
    // Keeps a folder that cannot be read apart from one that is empty: the first has to fail,
    // while the second is a normal state.
    bool listed = false;
    const std::vector<fixture::KeptInput> kept = fixture::kept_inputs(DAMAGE_REGRESSIONS_DIR, &listed);
    // Without this stop an unreadable folder would give no inputs, and the loop would pass having
    // played nothing.
    ASSERT_TRUE(listed) << DAMAGE_REGRESSIONS_DIR;
    for (const fixture::KeptInput& input : kept) {
        // Any bytes make a recipe, so an input needs no check of its form before it is played.
        const Recipe r = damage::parse_recipe(input.bytes.data(), input.bytes.size());
        const damage::Outcome o = quietly(r);
        // fault_line is given the recipe as well as the outcome, since an input's file name does
        // not tell what damage it stands for.
        EXPECT_TRUE(o.fault.empty()) << input.name << ": " << damage::fault_line(r, o);
    }
    // Reported as skipped and not as passed, so an empty folder can be seen in the results.
    if (kept.empty()) {
        GTEST_SKIP() << "no kept inputs";
    }
}

}  // namespace

namespace {

// Ogg recipes: told apart from native ones by their first byte alone. The
// kept recipes found before there were Ogg ones read as they always have.
TEST(DamageRecipe, KeptInputsReadAsNativeRecipesAndOggRecipesReadBack) {
    bool listed = false;
    for (const fixture::KeptInput& input : fixture::kept_inputs(DAMAGE_REGRESSIONS_DIR, &listed)) {
        const Recipe r = damage::parse_recipe(input.bytes.data(), input.bytes.size());
        // rfind with position 0 can match only at the start, so this asks whether the name begins
        // with "ogg-". Kept inputs must follow that naming, or the next expectation fails for
        // them.
        const bool ogg = input.name.rfind("ogg-", 0) == 0;
        EXPECT_EQ(r.ogg, ogg) << input.name;
        if (ogg) {
            continue;
        }
        EXPECT_TRUE(r.ogg_damage.empty()) << input.name;
        // The stream index is compared with the raw first byte: parsing keeps it as it was, and
        // the reduction modulo the number of streams is left for later. at() throws for an empty
        // input.
        EXPECT_EQ(r.stream, input.bytes.at(0)) << input.name;
        const std::vector<std::uint8_t> again = damage::recipe_bytes(r);
        // Writing a native recipe out again must not give a first byte in the Ogg range, or the
        // kept input would change its meaning when saved anew.
        EXPECT_FALSE(damage::parse_recipe(again.data(), again.size()).ogg) << input.name;
    }
    ASSERT_TRUE(listed);
    // The folder check above comes after its loop, so it covers the kept inputs only; the seeds
    // are built in code and need no folder.
    for (const damage::NamedRecipe& seed : damage::seed_recipes()) {
        const std::vector<std::uint8_t> bytes = damage::recipe_bytes(seed.recipe);
        const Recipe r = damage::parse_recipe(bytes.data(), bytes.size());
        EXPECT_EQ(r.ogg, seed.recipe.ogg) << seed.name;
        // Bytes to recipe and back must be the same bytes, which covers all fields that are
        // written. An operation lost already in the first writing would be missing on both sides,
        // and the counts on the next two lines are there to catch that.
        EXPECT_EQ(damage::recipe_bytes(r), bytes) << seed.name;
        EXPECT_EQ(r.ogg_damage.size(), seed.recipe.ogg_damage.size()) << seed.name;
        EXPECT_EQ(r.damage.size(), seed.recipe.damage.size()) << seed.name;
    }
}

// Ogg stream indices, as ogg_damage.cpp lists them.
constexpr std::uint8_t kOggStereo8 = 0;
// Positions in ogg_streams(), a list of its own: the same number in streams() is another stream,
// and the two kinds of constant must not be mixed.
constexpr std::uint8_t kOggMono16Unstated = 2;
constexpr std::uint8_t kOggSpanning = 4;

const damage::OggStream& ogg_stream(std::uint8_t i) { return damage::ogg_streams().at(i); }

// The frames whose packets lie on page p, wholly or in part.
std::vector<std::size_t> frames_on(const damage::OggStream& s, std::size_t p) {
    std::vector<std::size_t> out;
    // A packet that runs over several pages has a part on each, so its frame is listed for every
    // one of them. That is what makes this the set of frames lost with the page.
    for (const damage::PacketPart& part : s.parts.at(p)) {
        out.push_back(part.frame);
    }
    return out;
}

// The frames whose packets begin on pages before page p.
std::vector<std::size_t> frames_before(const damage::OggStream& s, std::size_t p) {
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < p; ++k) {
        for (const damage::PacketPart& part : s.parts.at(k)) {
            // Counts a frame once, on the page where its packet begins, although later pages may
            // hold parts of it too. A packet that begins before page p and ends on it is still
            // included.
            if (part.begins) {
                out.push_back(part.frame);
            }
        }
    }
    return out;
}

std::vector<std::size_t> all_but(const damage::OggStream& s, const std::vector<std::size_t>& lost) {
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < s.frames(); ++k) {
        // The lost frames may come in any order and may repeat; the result is in ascending order
        // regardless, as the oracle's list is for a file without copied pages.
        if (std::find(lost.begin(), lost.end(), k) == lost.end()) {
            out.push_back(k);
        }
    }
    return out;
}

TEST(OggDamageOracle, TheFramesHadAreThoseWhosePagesAllArriveInSequence) {
    const damage::OggStream& small = ogg_stream(kOggStereo8);
    const damage::OggStream& large = ogg_stream(kOggSpanning);
    // The lost page and the cut in page 4 both rely on this layout, so the test stops if the
    // stream has been laid out in another way.
    ASSERT_EQ(frames_on(large, 3).size(), 2u);  // the end of one packet and the start of the next
    const std::vector<std::size_t> on_3 = frames_on(large, 3);
    // Operations count pages of audio from 0, while the names and frames_on count pages of the
    // file, whose first two carry no audio: ogg_lost_pages(1, 1) takes out page 3. Where packets
    // run over, that costs both frames with a part on it. The cut in page 4 leaves frame 0 and the
    // frame ending on page 3, but not the one begun there. In the 260 bytes of garbage the header
    // copy at byte 256 has room for its first 4 bytes only.
    const struct {
        const char* what;
        const damage::OggStream& stream;
        std::vector<damage::OggDamage> damage;
        std::vector<std::size_t> had;
    } cases[] = {
        {"page 3 lost", small, {damage::ogg_lost_pages(1, 1)}, all_but(small, frames_on(small, 3))},
        {"a byte of page 4 flipped", small, {damage::ogg_flip(2, 77, 0x40)}, all_but(small, frames_on(small, 4))},
        {"garbage with page headers before page 5", small, {damage::ogg_garbage(3, 900, 4, true)}, all_but(small, {})},
        // Its last 4 bytes a capture pattern: what follows claims a page
        // that would end past the file's end, and libogg waits for it.
        {"garbage before page 7 ending in a capture pattern", small, {damage::ogg_garbage(5, 260, 0, true)},
         frames_before(small, 7)},
        {"a page lost where packets run over", large, {damage::ogg_lost_pages(1, 1)}, all_but(large, frames_on(large, 3))},
        {"cut in page 4", large, {damage::ogg_cut(2, 1000)}, {0, on_3.front()}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(damage::frames_had(c.stream, damage::damaged_ogg(c.stream, c.damage)), c.had) << c.what;
    }
    // Page 3 given again after page 5: its packets come twice, the one begun
    // on page 5 is lost with the sequence broken, and the copy's last packet,
    // running on to page 6, is lost too.
    const damage::DamagedOgg copied = damage::damaged_ogg(small, {damage::ogg_duplicate(1, 2)});
    EXPECT_TRUE(copied.copies);
    // Built in order of arrival and not of frame number: pages 2 to 5, the frames of page 3 a
    // second time, then page 6 and on. The comparison is of whole lists, so a repeat in the wrong
    // place fails just as a missing one does.
    std::vector<std::size_t> want;
    // Page 2 is the first with audio, the one the operations call page 0.
    for (std::size_t p = 2; p <= 5; ++p) {
        for (std::size_t k : frames_on(small, p)) {
            want.push_back(k);
        }
    }
    for (std::size_t k : frames_on(small, 3)) {
        want.push_back(k);
    }
    for (std::size_t p = 6; p < small.pages.size(); ++p) {
        for (std::size_t k : frames_on(small, p)) {
            want.push_back(k);
        }
    }
    EXPECT_EQ(damage::frames_had(small, copied), want);
}

damage::Outcome quietly_ogg(const Recipe& r) {
    // The same order as for native recipes: load first, then capture, so that only the play's
    // output is dropped.
    fixture::load_plugin();
    testing::internal::CaptureStdout();
    damage::Outcome o = damage::carry_out(r);
    testing::internal::GetCapturedStdout();
    return o;
}

TEST(OggDamageOracle, FlagsEveryLossMisplacementAndForeignAudio) {
    // A page lost in the middle of a stream that states no total, a seek
    // into it: the play doctored to show each fault.
    const damage::OggStream& s = ogg_stream(kOggMono16Unstated);
    // The second frame on page 5, which is page 3 of the audio and so the one the recipe takes
    // out. at() throws if fewer than two frames lie on it, and the frame before this one is then
    // lost as well.
    const std::size_t lost_frame = frames_on(s, 5).at(1);
    // The seek goes to the lost frame's first sample, so the play is judged at the gap twice: when
    // the first run crosses it and when the second begins in it.
    const Recipe r = damage::ogg_recipe(kOggMono16Unstated, {damage::ogg_lost_pages(3, 1)},
                                        {damage::seek_to_sample(static_cast<std::uint32_t>(s.first_sample(lost_frame)))});
    const damage::Outcome clean = quietly_ogg(r);
    // As with the native play, each doctoring below proves something only if the play it starts
    // from has no fault.
    ASSERT_EQ(clean.fault, "");
    const struct {
        const char* what;
        // Packets are addressed by frame number, which works in the run from the open because it
        // gives one packet for each frame, the lost ones' places included.
        std::function<void(fixture::Play&)> doctor;
    } faults[] = {
        {"the lost frame's place as noise", [&](fixture::Play& p) { p.packets[lost_frame][10] ^= 0x55; }},
        {"the lost frame's place as the frame before it",
         [&](fixture::Play& p) { p.packets[lost_frame] = s.frame_pcm[lost_frame - 1]; }},
        {"an intact frame left out",
         [&](fixture::Play& p) {
             p.packets.erase(p.packets.begin() + 1);
             // Step 0 is the open and step 1 packet 0's read, so the first packet read from step 2
             // on is that of packet 1, the one just erased. Both go, to keep the two lists in
             // step.
             p.steps.erase(std::find_if(p.steps.begin() + 2, p.steps.end(),
                                        [](const fixture::PlayStep& x) { return x.kind == fixture::PlayStep::kPacket; }));
         }},
        {"an intact frame changed", [&](fixture::Play& p) { p.packets[2][0] ^= 1; }},
        {"samples past the end", [&](fixture::Play& p) { p.packets[s.frames() - 1].resize(p.packets[s.frames() - 1].size() + 2); }},
    };
    for (const auto& f : faults) {
        fixture::Play play = clean.play;
        f.doctor(play);
        // Any fault will do here; unlike the native test, this one does not fix the wording.
        EXPECT_NE(damage::fault_in_damaged_ogg_play(s, clean.ogg_file, clean.seek_samples, play), "") << f.what;
    }
}

TEST(DamageReplay, OggRecipesPlayClean) {
    // Page numbers count the audio pages standing at that moment: once the first is lost,
    // ogg_cut(9, 0) means the tenth of those left, and offset 0 ends the file right before it, so
    // no part of that page remains.
    const struct {
        const char* what;
        Recipe recipe;
    } cases[] = {
        {"pages lost at the start and the end", damage::ogg_recipe(kOggStereo8, {damage::ogg_lost_pages(0, 1), damage::ogg_cut(9, 0)},
                                                                   {damage::seek_to_share(0.97), damage::seek_to_share(0.02, 2)})},
        {"a stream that states no total, its last page lost",
         damage::ogg_recipe(kOggMono16Unstated, {damage::ogg_lost_pages(11, 1)}, {damage::seek_to_share(0.99), damage::seek_to_share(0.5, 3)})},
        {"packets over pages, a page flipped and garbage", damage::ogg_recipe(kOggSpanning, {damage::ogg_flip(2, 9000, 0x01), damage::ogg_garbage(1, 600, 3, true)},
                                                                             {damage::seek_to_share(0.6, 2), damage::seek_to_share(0.3)})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quietly_ogg(c.recipe).fault, "") << c.what;
    }
}

}  // namespace
