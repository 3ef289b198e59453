// The one player of the tests, the fuzz target and the benchmark: a file
// played through the loaded plugin as the host plays it (probe, open,
// packets through the decoder, seeks each followed by packets, a timestamp,
// close), with every entry point's result; and the one check of what a play
// may never show.
#ifndef FLACDEC_TESTS_SUPPORT_PLAYER_H
#define FLACDEC_TESTS_SUPPORT_PLAYER_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fixture {

struct PlayStep {
    enum Kind { kOpen, kPacket, kSeek, kTimestamp, kClose } kind;
    std::int64_t result;
};

bool operator==(const PlayStep& a, const PlayStep& b);
bool operator!=(const PlayStep& a, const PlayStep& b);

// A seek of the play: a timestamp in the host's units of 10 microseconds,
// or, when of_duration is set, that share of the duration the open reported.
// The packets read after it: at most max_packets, or the play's own bound
// when that is 0.
struct Seek {
    std::int64_t timestamp = 0;
    double of_duration = -1.0;
    int max_packets = 0;
};

struct PlayOptions {
    // Packets read after the open and after each seek, at most; reading
    // stops earlier at the first negative result.
    int max_packets = 100000;
    std::vector<Seek> seeks;
    // A timestamp asked for this position after the seeks.
    bool ask_timestamp = false;
    std::int64_t timestamp_position = 0;
    // What is kept of the packets: all of them, or only their count, their
    // bytes and a digest (fuzzing), or only count and bytes (the benchmark).
    enum class Keep { kPackets, kDigest, kCount } keep = Keep::kPackets;
};

// Every packet, at most max_packets, and no seek.
inline PlayOptions up_to(int max_packets) {
    PlayOptions options;
    options.max_packets = max_packets;
    return options;
}

// The play the failure tests and the side-by-side test compare: every packet,
// seeks to the middle, the start and past the end (each followed by every
// packet), a timestamp.
PlayOptions whole_play();

// The play of the fuzz target, for any bytes: the seeks and the timestamp's
// position are taken from the input's last bytes, so the fuzzer steers them
// too; a few frames are read after the open and after each seek, a bound on
// the time one input takes.
PlayOptions steered_by(const std::uint8_t* data, std::size_t size);

struct Play {
    bool recognised = false;   // a demuxer took the bytes, so read header ran
    int header_result = 0;
    bool stream_made = false;  // read header made the audio stream
    std::int64_t duration = 0;  // what read header reported, in microseconds
    std::vector<PlayStep> steps;  // every entry point called, in order
    std::vector<std::vector<std::uint8_t>> packets;  // Keep::kPackets only
    std::size_t packet_count = 0;
    std::uint64_t pcm_bytes = 0;
    std::uint64_t pcm_digest = 0;  // Keep::kDigest only
    int final_result = 0;      // what ended the last run of packets; read header's result when it failed
    int releases = 0;          // of the byte stream, at close
    std::uint64_t bytes_read = 0;  // of the byte stream, by all the calls
    int misuses = 0;           // byte stream calls after its release

    std::vector<std::uint8_t> all_pcm() const;
};

// The descriptors must be registered (load_plugin, or plugin_open in the
// fuzz target).
Play play(const std::uint8_t* data, std::size_t size, const PlayOptions& options = {});
Play play(const std::vector<std::uint8_t>& bytes, const PlayOptions& options = {});

// What a play may never show, or empty: a result an entry point may not
// give, read header succeeding without a stream, and a byte stream not
// released exactly once when read header ran (never otherwise), or used
// after its release.
std::string fault_in(const Play& play);

// For a play that met a failure put in on purpose, against the play of the
// same file without it: fault_in, and then the steps and packets before
// the first result that differs must be the reference's, every packet
// must be one the reference delivered, and once a packet has failed where
// the reference had one, decoding has ended for good: no seek revives it.
std::string fault_in_failed_play(const Play& failed, const Play& reference);

// What a failed play came to, for the failure sweeps' summaries.
std::string outcome_of(const Play& failed, const Play& reference);

// Counts of outcomes, printed as " open refused 3; no change 100;".
class OutcomeTally {
public:
    void add(const std::string& outcome) { ++counts_[outcome]; }
    std::string summary() const;

private:
    std::map<std::string, int> counts_;
};

}  // namespace fixture

#endif
