// The module's one export.
#ifndef FLACDEC_PLUGIN_PLUGIN_OPEN_H
#define FLACDEC_PLUGIN_PLUGIN_OPEN_H

#include "host/host_records.h"

#if defined(_WIN32)
#define PLUGIN_EXPORT __declspec(dllexport)
#else
#define PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Stores a do-nothing function into the host's slot, then registers the
// demuxer and the decoder descriptors, in that order. Always 0: what the host
// answers to the registrations is its own business.
PLUGIN_EXPORT int plugin_open(HostSlotFn* slot) noexcept;

typedef int (*PluginOpenFn)(HostSlotFn* slot);

}  // extern "C"

#endif
