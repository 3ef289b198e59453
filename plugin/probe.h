// The demuxer's probe: recognises a FLAC stream by its marker.
#ifndef FLACDEC_PLUGIN_PROBE_H
#define FLACDEC_PLUGIN_PROBE_H

#include "host/host_records.h"

extern "C" {

// 100 when more than 1024 bytes are given and they begin with "fLaC", else 0.
int flac_decore_probe(HostProbeData* probe);

}

#endif
