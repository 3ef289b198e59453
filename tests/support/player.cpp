/*
 * Plays a file held in memory through standin::MediaFile, records each step's result in a Play,
 * and judges such records afterwards. play() opens the bytes, alternates read_packets with the
 * seeks of the options, asks a timestamp if wanted, closes, and only then copies the stream's
 * counters. fault_in checks one record by itself; fault_in_failed_play also compares it with a
 * reference record, and needs both made with Keep::kPackets. outcome_of and OutcomeTally boil the
 * records down to a summary.
 */
#include "tests/support/player.h"

#include <algorithm>

#include "standin/driver/media_file.h"

namespace fixture {

namespace {

// A signed 32-bit value from four bytes before the end, or 0.
std::int64_t steering(const std::uint8_t* data, std::size_t size, std::size_t from_end) {
    // Reads four bytes from that point, so from_end must be at least 4. Inputs too short for one
    // value still give the others: 8 to 11 bytes steer both seeks but leave the timestamp position
    // at 0.
    if (size < from_end) {
        return 0;
    }
    const std::uint8_t* p = data + size - from_end;
    const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                            (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    // The cast to 32 bits comes before the widening so the sign carries over: FF FF FF FF becomes
    // -1, not 4294967295.
    return static_cast<std::int32_t>(v);
}

// FNV-1a, continued over the bytes.
std::uint64_t digest(std::uint64_t h, const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) {
        h = (h ^ b) * 1099511628211ull;
    }
    return h;
}

void read_packets(standin::MediaFile& file, const PlayOptions& options, int max_packets, std::vector<std::uint8_t>& pcm,
                  Play& play) {
    for (int n = 0; n < max_packets; ++n) {
        // The buffer is shared by all runs of a play; clearing it keeps pcm.size() and the digest
        // to this packet's bytes alone.
        pcm.clear();
        play.final_result = file.read_packet(&pcm);
        // The failing result is recorded too, before the return, so a run that ends early shows
        // its reason in the steps. A run stopped by max_packets leaves its last packet's result in
        // final_result.
        play.steps.push_back({PlayStep::kPacket, play.final_result});
        if (play.final_result < 0) {
            return;
        }
        ++play.packet_count;
        play.pcm_bytes += pcm.size();
        switch (options.keep) {
            case PlayOptions::Keep::kPackets:
                play.packets.push_back(pcm);
                break;
            case PlayOptions::Keep::kDigest:
                play.pcm_digest = digest(play.pcm_digest, pcm);
                break;
            case PlayOptions::Keep::kCount:
                break;
        }
    }
}

bool allowed(const PlayStep& step) {
    switch (step.kind) {
        case PlayStep::kOpen:
            return step.result == 0 || step.result == -1 || step.result == -5;
        case PlayStep::kPacket:
            // Zero is refused here although read_packets counts it as a packet and reads on.
            return step.result > 0 || step.result == -1 || step.result == -2;
        case PlayStep::kSeek:
        case PlayStep::kClose:
            return step.result == 0;
        case PlayStep::kTimestamp:
            return true;
    }
    return false;
}

const char* name_of(PlayStep::Kind kind) {
    switch (kind) {
        case PlayStep::kOpen:
            return "read header";
        case PlayStep::kPacket:
            return "read packet";
        case PlayStep::kSeek:
            return "seek";
        case PlayStep::kTimestamp:
            return "timestamp";
        case PlayStep::kClose:
            return "close";
    }
    return "?";
}

}  // namespace

bool operator==(const PlayStep& a, const PlayStep& b) { return a.kind == b.kind && a.result == b.result; }
bool operator!=(const PlayStep& a, const PlayStep& b) { return !(a == b); }

PlayOptions whole_play() {
    PlayOptions options;
    // A share of 0.0 counts as set, since play() tests for >= 0; only a negative one falls back to
    // the timestamp.
    options.seeks = {{0, 0.5}, {0, 0.0}, {0, 2.0}};
    options.ask_timestamp = true;
    options.timestamp_position = 88200 * 3;
    return options;
}

PlayOptions steered_by(const std::uint8_t* data, std::size_t size) {
    PlayOptions options;
    options.max_packets = 48;
    options.keep = PlayOptions::Keep::kDigest;
    // One seek anywhere in 32 bits (negative and far past the end included),
    // one within the first 100 seconds, then back to the start.
    options.seeks = {{steering(data, size, 4)}, {steering(data, size, 8) & 0x7FFFFF}, {0}};
    options.ask_timestamp = true;
    options.timestamp_position = steering(data, size, 12);
    return options;
}

std::vector<std::uint8_t> Play::all_pcm() const {
    std::vector<std::uint8_t> out;
    for (const auto& p : packets) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

Play play(const std::uint8_t* data, std::size_t size, const PlayOptions& options) {
    Play play;
    play.pcm_digest = 14695981039346656037ull;
    standin::MediaFile file;
    const standin::OpenStatus status = file.open_memory(data, size);
    play.recognised = status != standin::OpenStatus::kNotRecognised;
    play.header_result = file.header_result();
    play.stream_made = file.stream() != nullptr;
    if (play.recognised) {
        play.steps.push_back({PlayStep::kOpen, play.header_result});
    }
    // Stands as the final result when the open fails and no packet is read.
    play.final_result = play.header_result;
    if (status == standin::OpenStatus::kOk) {
        play.duration = file.context()->duration;
        std::vector<std::uint8_t> pcm;
        read_packets(file, options, options.max_packets, pcm, play);
        // From microseconds to the seek's units: a duration of 3000000 gives 300000, so a share of
        // 0.5 seeks to 150000 and 2.0 to 600000, past the end.
        const std::int64_t duration_units = play.duration / 10;
        for (const Seek& seek : options.seeks) {
            const std::int64_t t = seek.of_duration >= 0
                                       ? static_cast<std::int64_t>(static_cast<double>(duration_units) * seek.of_duration)
                                       : seek.timestamp;
            play.steps.push_back({PlayStep::kSeek, file.seek(t)});
            // Packets are read whatever the seek returned, so the steps show how decoding behaves
            // after a refused seek as well.
            read_packets(file, options, seek.max_packets > 0 ? seek.max_packets : options.max_packets, pcm, play);
        }
        if (options.ask_timestamp) {
            play.steps.push_back({PlayStep::kTimestamp, file.timestamp(options.timestamp_position)});
        }
    }
    // Must come before the counters below are read, so that a release made by the close is
    // counted. It runs after a failed open too.
    file.close();
    if (play.recognised) {
        play.steps.push_back({PlayStep::kClose, 0});
    }
    play.releases = file.stream_releases();
    play.bytes_read = file.stream_bytes_read();
    play.misuses = file.stream_misuses();
    return play;
}

Play play(const std::vector<std::uint8_t>& bytes, const PlayOptions& options) {
    return play(bytes.data(), bytes.size(), options);
}

// Returns the first fault found, with the stream's lifetime checked ahead of the individual
// results.
std::string fault_in(const Play& play) {
    if (play.misuses != 0) {
        return std::to_string(play.misuses) + " byte stream calls after its release";
    }
    if (play.recognised && play.releases != 1) {
        return "the byte stream was released " + std::to_string(play.releases) + " times, not once";
    }
    if (!play.recognised && play.releases != 0) {
        return "a byte stream the demuxer never had was released";
    }
    if (play.recognised && play.header_result >= 0 && !play.stream_made) {
        return "read header succeeded without making the stream";
    }
    for (std::size_t i = 0; i < play.steps.size(); ++i) {
        const PlayStep& step = play.steps[i];
        if (!allowed(step)) {
            return std::string(name_of(step.kind)) + " gave " + std::to_string(step.result) + " at step " +
                   std::to_string(i);
        }
    }
    return "";
}

std::string fault_in_failed_play(const Play& failed, const Play& reference) {
    const std::string fault = fault_in(failed);
    if (!fault.empty()) {
        return fault;
    }
    // Index into the flat packet lists, which run on across seeks; it advances only on steps that
    // delivered a packet.
    std::size_t packet = 0;
    bool diverged = false;
    bool ended = false;  // a packet failed where the reference had one: decoding has ended for good
    for (std::size_t i = 0; i < failed.steps.size(); ++i) {
        const PlayStep& step = failed.steps[i];
        // Only the first difference matters: from there on the two step lists may be shifted
        // against each other, so comparing by index would mean nothing.
        if (!diverged && (i >= reference.steps.size() || reference.steps[i] != step)) {
            diverged = true;
            // Only -1 ends decoding for good; a first difference of -2 lets later packets follow.
            // With reference steps open 0, packet 4096 and failed steps open 0, packet -1, seek 0,
            // packet 4096, the last one is reported as packet 0 after the end.
            ended = step.kind == PlayStep::kPacket && step.result == -1 && i < reference.steps.size() &&
                    reference.steps[i].kind == PlayStep::kPacket && reference.steps[i].result >= 0;
        }
        if (step.kind != PlayStep::kPacket || step.result < 0) {
            continue;
        }
        if (ended) {
            return "packet " + std::to_string(packet) + " after decoding ended for good";
        }
        const std::vector<std::uint8_t>& pcm = failed.packets.at(packet);
        if (!diverged && pcm != reference.packets.at(packet)) {
            return "packet " + std::to_string(packet) + " differs from the reference's before any failure";
        }
        // After the first difference a packet may match any reference packet, since a changed seek
        // can land elsewhere; its order is not checked.
        if (std::find(reference.packets.begin(), reference.packets.end(), pcm) == reference.packets.end()) {
            return "packet " + std::to_string(packet) + " is no packet of the reference";
        }
        ++packet;
    }
    return "";
}

std::string outcome_of(const Play& failed, const Play& reference) {
    // Tested first because a refused open also has fewer packets and would otherwise be reported
    // as cut short.
    if (failed.header_result < 0) {
        return "open refused";
    }
    if (failed.packet_count < reference.packet_count) {
        return "packets cut short";
    }
    if (failed.steps == reference.steps) {
        return "no change";
    }
    return "results changed, packets whole";
}

std::string OutcomeTally::summary() const {
    std::string out;
    // The map iterates in order of the outcome's text, so the summary does not depend on the order
    // of the add calls.
    for (const auto& o : counts_) {
        out += " " + o.first + " " + std::to_string(o.second) + ";";
    }
    return out;
}

}  // namespace fixture
