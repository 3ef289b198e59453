// The demuxer and decoder descriptors that plugin_open registers. They live
// as long as the module; the host keeps their addresses and the plugin never
// writes them.
#ifndef FLACDEC_PLUGIN_DESCRIPTORS_H
#define FLACDEC_PLUGIN_DESCRIPTORS_H

#include "host/host_records.h"

extern HostInputFormat flac_decore_format;
extern HostCodec flac_codec;

#endif
