/*
 * Plays one input through the host's media file and records what the byte stream and the decoder
 * did. Only a file that opens fully is read, sought and asked for a timestamp, but every input is
 * closed before the release and misuse counts are taken. fault_in then judges those records
 * without touching the file again.
 */
#include "tests/fuzz/play.h"

#include <vector>

#include "standin/driver/media_file.h"

namespace fuzz {

namespace {

// A signed 32-bit value from four bytes before the end, or 0.
std::int64_t steering(const std::uint8_t* data, std::size_t size, std::size_t from_end) {
    // from_end must be at least 4, as four bytes are read from there. A 6-byte input gives 0 for a
    // from_end of 8.
    if (size < from_end) {
        return 0;
    }
    const std::uint8_t* p = data + size - from_end;
    const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                            (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    // Going through 32 bits extends the sign: FF FF FF FF becomes -1, not 4294967295.
    return static_cast<std::int32_t>(v);
}

// FNV-1a, continued over the bytes.
std::uint64_t digest(std::uint64_t h, const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) {
        h = (h ^ b) * 1099511628211ull;
    }
    return h;
}

int read_packets(standin::MediaFile& file, std::vector<std::uint8_t>& pcm, std::uint64_t* pcm_digest) {
    int n = 0;
    for (; n < kPacketsPerRun; ++n) {
        // The buffer is shared by all runs and emptied first, so no earlier packet is digested
        // twice. A negative result ends the run uncounted.
        pcm.clear();
        if (file.read_packet(&pcm) < 0) {
            break;
        }
        *pcm_digest = digest(*pcm_digest, pcm);
    }
    return n;
}

}  // namespace

PlayResult play(const std::uint8_t* data, std::size_t size) {
    PlayResult r;
    standin::MediaFile file;
    const standin::OpenStatus status = file.open_memory(data, size);
    // This also holds when the header was refused, as the byte stream must be released then too.
    r.opened = status != standin::OpenStatus::kNotRecognised;
    r.header_result = file.header_result();
    r.stream_made = file.stream() != nullptr;
    if (status == standin::OpenStatus::kOk) {
        std::vector<std::uint8_t> pcm;
        r.pcm_digest = 14695981039346656037ull;
        r.packets += read_packets(file, pcm, &r.pcm_digest);
        // Seek times in the host's units of 10 microseconds: one steered
        // anywhere in 32 bits (negative and far past the end included), one
        // steered within the first 100 seconds, then back to the start.
        const std::int64_t anywhere = steering(data, size, 4);
        // The mask clears the sign and leaves at most 8,388,607 units, about 83.9 seconds.
        const std::int64_t near = steering(data, size, 8) & 0x7FFFFF;
        for (std::int64_t t : {anywhere, near, std::int64_t{0}}) {
            file.seek(t);
            r.packets += read_packets(file, pcm, &r.pcm_digest);
        }
        file.timestamp(steering(data, size, 12));
    }
    file.close();
    r.releases = file.stream_releases();
    r.misuses = file.stream_misuses();
    return r;
}

// Only the first fault found is reported. A refused header is no fault in itself.
std::string fault_in(const PlayResult& result) {
    if (result.misuses != 0) {
        return "the byte stream was used after its release";
    }
    if (result.opened && result.releases != 1) {
        return "the byte stream was released " + std::to_string(result.releases) + " times, not once";
    }
    if (!result.opened && result.releases != 0) {
        return "a byte stream the demuxer never had was released";
    }
    if (result.opened && result.header_result >= 0 && !result.stream_made) {
        return "read header succeeded without making the stream";
    }
    return "";
}

}  // namespace fuzz
