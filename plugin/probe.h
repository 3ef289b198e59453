// The demuxer's probe: recognises a FLAC stream by its marker, also behind
// ID3v2 tags, and one that begins at a frame header.
#ifndef FLACDEC_PLUGIN_PROBE_H
#define FLACDEC_PLUGIN_PROBE_H

#include "host/host_records.h"

extern "C" {

// 0 for 1,024 bytes or fewer. Otherwise 100 when the bytes begin with
// "fLaC", or with complete ID3v2 tags and "fLaC" right after them; 1 when
// an ID3v2 tag (or the data after it) runs past the end of the buffer, so
// what it hides cannot be seen; 100 for an Ogg stream whose first page,
// whole in the buffer, begins a FLAC stream (format/ogg_page.h), 0 for any
// other Ogg stream; 1 when they begin at a frame header whose sync code,
// reserved bits, codes and CRC-8 hold and, where that frame ends within the
// buffer, a header of the same format stands (starts_with_frames in
// format/bare_frames.h); else 0.
int flac_decore_probe(HostProbeData* probe) noexcept;

}

#endif
