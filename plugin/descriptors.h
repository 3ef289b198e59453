// The demuxer and decoder descriptors that plugin_open registers. They live
// as long as the module; the host keeps their addresses and the plugin never
// writes them.
#ifndef FLACDEC_PLUGIN_DESCRIPTORS_H
#define FLACDEC_PLUGIN_DESCRIPTORS_H

#include "host/host_records.h"

// Type and id shared by the decoder descriptor and the stream the demuxer creates.
constexpr std::int32_t kFlacCodecType = 1;
constexpr std::uint32_t kFlacCodecId = 0xF0464C44u;
// The size of the demuxer's private data, one DecoreContext.
constexpr std::int32_t kDecorePrivDataSize = 12;

extern HostInputFormat flac_decore_format;
extern HostCodec flac_codec;

#endif
