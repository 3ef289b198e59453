// Plays of a file through the demuxer's entry points, as a host makes them:
// seeks to exact samples, packets, and the plays of streams whose frames are
// counted, each held against the stream's samples from its target on.
#ifndef FLACDEC_TESTS_DECODER_ENTRY_POINT_PLAY_H
#define FLACDEC_TESTS_DECODER_ENTRY_POINT_PLAY_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fixture_encoder.h"
#include "tests/support/open_file.h"

namespace entry_play {

// The timestamp, in the host's units of 10 microseconds, that designates
// exactly this sample at this rate (below 100 kHz every sample has one).
std::int64_t timestamp_of(std::uint64_t sample, unsigned rate);
void seek_to(fixture::OpenFile& file, std::uint64_t sample, unsigned rate);
// What the packets bring from where the file stands: at most max_packets
// of them, or every one up to the end.
std::vector<std::uint8_t> read_on(fixture::OpenFile& file, std::size_t max_packets = SIZE_MAX);
// The bytes of all from a sample on, in a packet layout of sample_bytes a sample.
std::vector<std::uint8_t> from_sample(const std::vector<std::uint8_t>& all, std::uint64_t sample,
                                      std::size_t sample_bytes);

// A stream whose frames are counted: STREAMINFO states both block sizes as
// 0 or as 1, so libFLAC's frame numbers say nothing of where a frame
// begins. VERBATIM frames of 16-bit stereo at 44.1 kHz, numbered by frame.
struct CountedStream {
    unsigned blocksize;
    std::uint16_t stated_size;  // both block sizes
    bool stated_total;
    std::uint64_t samples;
};

std::string name_of(const CountedStream& s);
fixture::Fixture make_counted(const CountedStream& s);

// One step of a play: packets until a share of the stream has been
// delivered (in thousandths; 1000 plays to the end), and some more, then a
// seek to the target the stream's total gives, then packets.
struct Step {
    unsigned play_to_permille;
    std::size_t packets_before;
    std::uint64_t (*target)(std::uint64_t total);
    int packets_after;  // -1: every one to the end
};

struct Play {
    const char* what;
    std::vector<Step> steps;
};

extern const Play kSomePacketsThenOn;
extern const Play kSomePacketsThenBack;
extern const Play kTwentyPacketsThenBackToAThirdOfASecond;
extern const Play kSeeksInARow;
extern const Play kSeeksInARowEachWithAPacket;
extern const Play kTheLastSample;
extern const Play kTheSampleBeforeTheLast;
extern const Play kSomePacketsThenTheSampleBeforeTheLast;
extern const Play kToTheEndThenTheLastSample;
extern const Play kToTheEndThenTheSampleBeforeTheLast;

// The first step whose packets are not the stream's samples from its
// target on, with what they were instead; empty when every step lands.
std::string fault_in_play(const fixture::Fixture& f, const Play& play);

// Expects each play of the stream to land at every step.
void expect_plays_land(const CountedStream& s, const std::vector<const Play*>& plays);

}  // namespace entry_play

#endif
