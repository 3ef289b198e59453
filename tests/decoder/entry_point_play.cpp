/*
 * Builds streams, plays them through the demuxer by a table of steps, and holds the packets
 * against the PCM they were encoded from. A play is data: each step reads a while, turns the
 * stream's total into a target sample, seeks there by timestamp and reads on. The first step whose
 * bytes differ ends its play with a description, which the outermost function turns into a test
 * failure. One fixture serves all plays of a stream, but each play opens it anew, so no position
 * carries over.
 */
#include "tests/decoder/entry_point_play.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "demux/entry_points.h"

namespace entry_play {

// Rounds to the nearest unit by adding half the divisor first: sample 2 at 44,100 Hz is 4.54 units
// and gives 222050 / 44100 = 5, where truncation would give 4.
std::int64_t timestamp_of(std::uint64_t sample, unsigned rate) {
    return static_cast<std::int64_t>((sample * 100000 + rate / 2) / rate);
}

void seek_to(fixture::OpenFile& file, std::uint64_t sample, unsigned rate) {
    flac_decore_read_seek(&file.ctx(), 0, timestamp_of(sample, rate));
}

std::vector<std::uint8_t> read_on(fixture::OpenFile& file, std::size_t max_packets) {
    std::vector<std::uint8_t> out;
    // The count is tested before the read, so a limit of 0 leaves the file where it stands. A
    // failed read ends the loop as the end does and shows only as missing bytes.
    for (std::size_t n = 0; n < max_packets && file.read() > 0; ++n) {
        const std::vector<std::uint8_t> payload = file.payload();
        out.insert(out.end(), payload.begin(), payload.end());
    }
    return out;
}

std::vector<std::uint8_t> from_sample(const std::vector<std::uint8_t>& all, std::uint64_t sample,
                                      std::size_t sample_bytes) {
    // A sample at or past the end is clamped and gives no bytes.
    const std::size_t at = std::min<std::size_t>(all.size(), static_cast<std::size_t>(sample) * sample_bytes);
    return {all.begin() + static_cast<long>(at), all.end()};
}

std::string name_of(const CountedStream& s) {
    const std::string size = std::to_string(s.stated_size);
    return "blocks of " + std::to_string(s.blocksize) + " stated as " + size + "/" + size +
           (s.stated_total ? ", the total stated" : ", no total stated");
}

fixture::Fixture make_counted(const CountedStream& s) {
    fixture::Fixture f = fixture::make_verbatim(fixture::shaped(16, 2, s.blocksize, s.samples, s.stated_total));
    // Only the stated sizes are rewritten, after encoding: the frames keep s.blocksize samples.
    f.bytes = fixture::with_stream_info_block_sizes(f.bytes, s.stated_size, s.stated_size);
    return f;
}

namespace {

// Targets for Step::target, rounded down to a whole sample. The last two need a total of at least
// 1 and 2, or the unsigned subtraction wraps.
std::uint64_t a_tenth(std::uint64_t total) { return total / 10; }
std::uint64_t a_fifth(std::uint64_t total) { return total / 5; }
std::uint64_t two_fifths(std::uint64_t total) { return total * 2 / 5; }
std::uint64_t three_fifths(std::uint64_t total) { return total * 3 / 5; }
std::uint64_t seven_tenths(std::uint64_t total) { return total * 7 / 10; }
std::uint64_t nine_tenths(std::uint64_t total) { return total * 9 / 10; }
// 0.3 s at 44,100 Hz, whatever the total.
std::uint64_t a_third_of_a_second(std::uint64_t) { return 13230; }
std::uint64_t the_last(std::uint64_t total) { return total - 1; }
std::uint64_t the_one_before_the_last(std::uint64_t total) { return total - 2; }

}  // namespace

const Play kSomePacketsThenOn = {"some packets, then on", {{200, 0, three_fifths, -1}}};
const Play kSomePacketsThenBack = {"some packets, then back", {{650, 0, a_tenth, -1}}};
const Play kTwentyPacketsThenBackToAThirdOfASecond = {"twenty packets, then back to 0.3 s",
                                                      {{0, 20, a_third_of_a_second, -1}}};
// With no packets after them, the first three seeks are not compared themselves; the last one
// shows whether they left anything behind.
const Play kSeeksInARow = {"seeks in a row",
                           {{0, 0, seven_tenths, 0}, {0, 0, a_fifth, 0}, {0, 0, nine_tenths, 0}, {0, 0, two_fifths, -1}}};
const Play kSeeksInARowEachWithAPacket = {"seeks in a row, a packet after each",
                                          {{0, 0, a_fifth, 1}, {0, 0, nine_tenths, 1}, {0, 0, a_tenth, -1}}};
const Play kTheLastSample = {"the last sample", {{0, 0, the_last, -1}}};
const Play kTheSampleBeforeTheLast = {"the sample before the last", {{0, 0, the_one_before_the_last, -1}}};
const Play kSomePacketsThenTheSampleBeforeTheLast = {"some packets, then the sample before the last",
                                                     {{300, 0, the_one_before_the_last, -1}}};
const Play kToTheEndThenTheLastSample = {"a play to the end, then the last sample", {{1000, 0, the_last, -1}}};
const Play kToTheEndThenTheSampleBeforeTheLast = {"a play to the end, then the sample before the last",
                                                  {{1000, 0, the_one_before_the_last, -1}}};

namespace {

constexpr unsigned kRate = 44100;
constexpr std::size_t kSampleBytes = 4;  // 16-bit stereo

// Where the bytes got begin among all, as a sample; all's length in
// samples when nowhere.
std::uint64_t found_at(const std::vector<std::uint8_t>& all, const std::vector<std::uint8_t>& got) {
    // Up to 64 bytes, 16 samples, identify the place. Where the samples repeat, the earliest match
    // is reported; this serves the message only, not the verdict.
    const std::size_t n = std::min<std::size_t>(got.size(), 64);
    for (std::size_t at = 0; at + n <= all.size(); at += kSampleBytes) {
        if (std::equal(got.begin(), got.begin() + static_cast<long>(n), all.begin() + static_cast<long>(at))) {
            return at / kSampleBytes;
        }
    }
    return all.size() / kSampleBytes;
}

}  // namespace

std::string fault_in_play(const fixture::Fixture& f, const Play& play) {
    const std::vector<std::uint8_t> all = fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16);
    const std::uint64_t total = all.size() / kSampleBytes;
    fixture::OpenFile file(f.bytes);
    if (file.open() != 0) {
        return "the open failed";
    }
    std::uint64_t delivered = 0;  // where the packets stand
    for (const Step& step : play.steps) {
        // The read comes last in the condition, so no packet is taken once the share is reached:
        // of 100,000 samples, 200 thousandths stop at the first packet that brings delivered to
        // 20,000 or more.
        while (step.play_to_permille > 0 && delivered * 1000 < total * step.play_to_permille && file.read() > 0) {
            delivered += file.payload().size() / kSampleBytes;
        }
        // These packets need no counting, since delivered is set afresh after the seek.
        read_on(file, step.packets_before);
        const std::uint64_t target = step.target(total);
        seek_to(file, target, kRate);
        const bool to_the_end = step.packets_after < 0;
        const std::vector<std::uint8_t> got =
            read_on(file, to_the_end ? SIZE_MAX : static_cast<std::size_t>(step.packets_after));
        // Takes the seek as exact; if it was not, the comparison below returns before the next
        // step uses this.
        delivered = target + got.size() / kSampleBytes;
        std::vector<std::uint8_t> want = from_sample(all, target, kSampleBytes);
        // A limited read is held to its content, not its length, as packet sizes are not known
        // here. A read to the end keeps the full length, so stopping early is a fault too.
        if (!to_the_end && got.size() <= want.size()) {
            want.resize(got.size());
        }
        if (got != want) {
            return "the seek to sample " + std::to_string(target) + " gave " + std::to_string(got.size() / kSampleBytes) +
                   " samples from sample " + std::to_string(found_at(all, got)) + ", not " +
                   std::to_string(want.size() / kSampleBytes) + " from " + std::to_string(target);
        }
    }
    return "";
}

void expect_plays_land(const CountedStream& s, const std::vector<const Play*>& plays) {
    const fixture::Fixture f = make_counted(s);
    for (const Play* play : plays) {
        // Keeps what the play prints out of the test's output. The fault comes back as a string
        // and is checked after the capture has ended, so the message itself is not swallowed, and
        // the next play can start a capture of its own.
        testing::internal::CaptureStdout();
        const std::string fault = fault_in_play(f, *play);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(fault, "") << name_of(s) << ", " << play->what;
    }
}

}  // namespace entry_play
