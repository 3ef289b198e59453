#include "plugin/probe.h"

// The host hands over at least this many bytes of a real file; a shorter
// buffer is not trusted to be one.
constexpr std::int32_t kProbeMinBytes = 1024;

extern "C" int flac_decore_probe(HostProbeData* probe) {
    if (probe->buf_size <= kProbeMinBytes) {
        return 0;
    }
    const std::uint8_t* b = probe->buf;
    // No skipping of leading data (an ID3v2 tag, say): the marker must come first.
    if (b[0] == 0x66 && b[1] == 0x4C && b[2] == 0x61 && b[3] == 0x43) {
        return 100;
    }
    return 0;
}
