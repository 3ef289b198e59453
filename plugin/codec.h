// The decoder "flac": the demuxer's packets already hold PCM, so decoding is
// a copy.
#ifndef FLACDEC_PLUGIN_CODEC_H
#define FLACDEC_PLUGIN_CODEC_H

#include "host/host_records.h"

extern "C" {

// Declares 16-bit PCM of the context's channel count and attaches a key frame.
// Returns -1, writing nothing through a missing pointer, when the host gives no frame.
int flac_codec_init(HostCodecContext* ctx) noexcept;
// Copies in_size bytes from in to out (which holds at least in_size bytes),
// stores in_size into *out_size and returns it. A negative in_size is taken
// as 0: nothing is read or written but *out_size, which becomes 0.
int flac_codec_decode(HostCodecContext* ctx, void* out, std::int32_t* out_size, const void* in,
                      std::int32_t in_size) noexcept;
// Does nothing; also the function plugin_open puts into the host's slot.
int flac_codec_close(HostCodecContext* ctx) noexcept;

}

#endif
