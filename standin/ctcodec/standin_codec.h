// The stand-in codec library's own interface, beside the operations the
// plugin imports.
#ifndef FLACDEC_STANDIN_CTCODEC_STANDIN_CODEC_H
#define FLACDEC_STANDIN_CTCODEC_STANDIN_CODEC_H

#include "standin/ctformat/standin_format.h"

extern "C" {

// Registered decoders, in the order registered.
STANDIN_API int standin_codec_count(void);
STANDIN_API HostCodec* standin_codec_at(int index);
// The first registered decoder of that type and id, or null.
STANDIN_API HostCodec* standin_find_codec(std::int32_t type, std::uint32_t id);

// Releases a frame from host_alloc_frame; the host does it after the
// decoder's close.
STANDIN_API void standin_frame_free(HostFrame* frame);

}

#endif
