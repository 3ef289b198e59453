// One input, whatever its bytes, played through the plugin as the host plays
// a file: probe, open, packets through the decoder, seeks, a timestamp,
// close. Shared by the fuzz target and the tests that replay its inputs.
#ifndef FLACDEC_TESTS_FUZZ_PLAY_H
#define FLACDEC_TESTS_FUZZ_PLAY_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Packets read between two seeks, at most: enough for several frames of any
// stream, and a bound on the time one input takes.
constexpr int kPacketsPerRun = 48;

struct PlayResult {
    bool opened = false;    // a demuxer recognised the bytes and read header ran
    int header_result = 0;  // read header's result
    bool stream_made = false;  // read header succeeded and made the audio stream
    int packets = 0;        // packets delivered, over all runs
    std::uint64_t pcm_digest = 0;  // of every byte the decoder put out, in order
    int releases = 0;       // of the byte stream, at close
    int misuses = 0;        // byte stream calls after its release
};

// The descriptors must be registered already. The seek times and the
// position for the timestamp are taken from the input's last bytes, so the
// fuzzer steers them too.
PlayResult play(const std::uint8_t* data, std::size_t size);

// What is wrong with the result, or empty: the byte stream must be released
// exactly once when read header ran, never otherwise, and never used after.
std::string fault_in(const PlayResult& result);

}  // namespace fuzz

#endif
