// One whole play of a file as a host gives it, with every entry point's
// result: open, every packet, a seek to the middle, one to the start and one
// past the end (each followed by every packet), a timestamp, close. The
// failure tests play a file with one failure put in, and compare the play
// with the same one without it.
#ifndef FLACDEC_TESTS_SUPPORT_WHOLE_PLAY_H
#define FLACDEC_TESTS_SUPPORT_WHOLE_PLAY_H

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

struct PlayStep {
    enum Kind { kOpen, kPacket, kSeek, kTimestamp, kClose } kind;
    std::int64_t result;
};

bool operator==(const PlayStep& a, const PlayStep& b);
bool operator!=(const PlayStep& a, const PlayStep& b);

struct WholePlay {
    std::vector<PlayStep> steps;                     // every entry point called, in order
    std::vector<std::vector<std::uint8_t>> packets;  // the PCM of every packet delivered
    int releases = 0;                                // of the byte stream, at close
    int misuses = 0;
};

// The module must be loaded. Packets are read until the first negative
// result, at most max_packets after each open or seek.
WholePlay play_whole(const std::vector<std::uint8_t>& bytes, int max_packets = 100000);

// What is wrong with a play that met a failure, against the reference play
// of the same file; empty when nothing is. Every result must be one the
// entry point may give; the steps and packets before the first result that
// differs must be the reference's; every packet must be a whole frame of the
// reference's; the byte stream must be released once and not used after.
std::string fault_in_failed_play(const WholePlay& failed, const WholePlay& reference);

}  // namespace fixture

#endif
