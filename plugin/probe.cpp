#include "plugin/probe.h"

#include <cstring>

#include "format/bare_frames.h"
#include "format/leading_tags.h"
#include "format/ogg_page.h"

namespace {

// The host hands over at least this many bytes of a real file; a shorter
// buffer is not trusted to be one.
constexpr std::int32_t kProbeMinBytes = 1024;

constexpr int kFlacScore = 100;
// A tag that runs past the buffer may hide any kind of file: another
// demuxer that recognises the data should win, and the open checks what
// follows the tag.
constexpr int kHiddenByTagScore = 1;
// Frames with no marker: other data shares their sync code (ADTS AAC does),
// so a demuxer that recognises it should win.
constexpr int kFramesScore = 1;

}  // namespace

extern "C" int flac_decore_probe(HostProbeData* probe) noexcept {
    if (probe->buf_size <= kProbeMinBytes) {
        return 0;
    }
    const std::uint8_t* b = probe->buf;
    const std::uint32_t size = static_cast<std::uint32_t>(probe->buf_size);
    // Of Ogg streams only FLAC's, by its first page: every other demuxer of
    // the host keeps the rest.
    if (std::memcmp(b, "OggS", 4) == 0) {
        return begins_ogg_flac(b, size) ? kFlacScore : 0;
    }
    // Every step leaves at least 4 bytes to look at, and tags are at least
    // 10 bytes each, so the walk ends within the buffer.
    for (std::uint32_t at = 0;;) {
        const std::uint32_t left = size - at;
        if (std::memcmp(b + at, "fLaC", 4) == 0) {
            return kFlacScore;
        }
        if (left < kId3v2HeaderBytes) {
            // Only a further tag's header can be cut off here.
            return std::memcmp(b + at, "ID3", 3) == 0 ? kHiddenByTagScore : 0;
        }
        const std::uint32_t tag = id3v2_tag_bytes(b + at);
        if (tag == 0) {
            return at == 0 && starts_with_frames(b, size) ? kFramesScore : 0;
        }
        if (tag > left - 4) {
            return kHiddenByTagScore;
        }
        at += tag;
    }
}
