/*
 * Plays a file once in a fixed sequence through standin::MediaFile and compares a play that met a
 * failure with a reference play. play_whole() fills a WholePlay with one step per call and the PCM
 * of the packets delivered. fault_in_failed_play() then walks the failed play's steps beside the
 * reference's by index, so both plays must use the same max_packets.
 */
#include "tests/support/whole_play.h"

#include <algorithm>

#include "standin/driver/media_file.h"

namespace fixture {

namespace {

// Seek times in the host's units of 10 microseconds.
std::int64_t seek_units(std::int64_t duration_us) { return duration_us / 10; }

// The negative result that ends a run is recorded as a step but adds no packet, so packets holds
// fewer entries than steps.
void read_every_packet(standin::MediaFile& file, WholePlay& play, int max_packets) {
    for (int n = 0; n < max_packets; ++n) {
        std::vector<std::uint8_t> pcm;
        const int result = file.read_packet(&pcm);
        play.steps.push_back({PlayStep::kPacket, result});
        if (result < 0) {
            return;
        }
        play.packets.push_back(std::move(pcm));
    }
}

// A packet result of 0 is not allowed: a read either delivers bytes or fails with -1 or -2.
bool allowed(const PlayStep& step) {
    switch (step.kind) {
        case PlayStep::kOpen:
            return step.result == 0 || step.result == -1 || step.result == -5;
        case PlayStep::kPacket:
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

WholePlay play_whole(const std::vector<std::uint8_t>& bytes, int max_packets) {
    WholePlay play;
    standin::MediaFile file;
    const standin::OpenStatus status = file.open_memory(bytes.data(), bytes.size());
    // Recorded whatever the status, so a refused open still leaves two steps, open and close.
    play.steps.push_back({PlayStep::kOpen, file.header_result()});
    if (status == standin::OpenStatus::kOk) {
        read_every_packet(file, play, max_packets);
        const std::int64_t duration = file.context()->duration;
        // For a duration of 10000000 microseconds, 1000000 units, the seeks go to 500000, 0 and
        // 2000000.
        for (const std::int64_t t : {seek_units(duration) / 2, std::int64_t{0}, seek_units(duration) * 2}) {
            play.steps.push_back({PlayStep::kSeek, file.seek(t)});
            read_every_packet(file, play, max_packets);
        }
        std::int64_t position = 88200 * 3;
        play.steps.push_back({PlayStep::kTimestamp, file.timestamp(position)});
    }
    // The counts are read only after closing, so that a release made by close is included.
    file.close();
    play.steps.push_back({PlayStep::kClose, 0});
    play.releases = file.stream_releases();
    play.misuses = file.stream_misuses();
    return play;
}

// The release and misuse counts are checked first, so a fault there hides any fault in the steps.
std::string fault_in_failed_play(const WholePlay& failed, const WholePlay& reference) {
    if (failed.releases != 1) {
        return "the byte stream was released " + std::to_string(failed.releases) + " times";
    }
    if (failed.misuses != 0) {
        return std::to_string(failed.misuses) + " byte stream calls after its release";
    }
    std::size_t packet = 0;
    bool diverged = false;
    for (std::size_t i = 0; i < failed.steps.size(); ++i) {
        const PlayStep& step = failed.steps[i];
        if (!allowed(step)) {
            return std::string(name_of(step.kind)) + " gave " + std::to_string(step.result) + " at step " +
                   std::to_string(i);
        }
        // Once set, diverged stays set, even if later steps happen to match again. A step beyond
        // the reference's last one counts as a difference too.
        if (!diverged && (i >= reference.steps.size() || reference.steps[i] != step)) {
            diverged = true;
        }
        if (step.kind != PlayStep::kPacket || step.result < 0) {
            continue;
        }
        // packet counts delivered packets only. Before the plays diverge it points at the same
        // packet in both: with an open and two packets behind, step 3 is packet 2.
        const std::vector<std::uint8_t>& pcm = failed.packets.at(packet);
        if (!diverged && pcm != reference.packets.at(packet)) {
            return "packet " + std::to_string(packet) + " differs from the reference's before any failure";
        }
        // After a failure the packets may be shifted against the reference, so each one is looked
        // for anywhere among the reference's. This catches a partly filled or altered packet, but
        // not one delivered out of order.
        if (std::find(reference.packets.begin(), reference.packets.end(), pcm) == reference.packets.end()) {
            return "packet " + std::to_string(packet) + " is no frame of the stream";
        }
        ++packet;
    }
    return "";
}

}  // namespace fixture
