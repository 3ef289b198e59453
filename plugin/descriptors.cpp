/*
 * Defines the two static tables through which the host reaches the demuxer's and the decoder's
 * functions.
 */
#include "plugin/descriptors.h"

#include "demux/decore_context.h"
#include "demux/entry_points.h"
#include "demux/stream_codec.h"
#include "plugin/codec.h"
#include "plugin/probe.h"

// The initialisers are positional, so their order must follow the record's fields.
HostInputFormat flac_decore_format = {
    "flac_decore",
    "flac decore format",
    sizeof(DecoreContext),
    flac_decore_probe,
    flac_decore_read_header,
    flac_decore_read_packet,
    flac_decore_read_close,
    flac_decore_read_seek,
    flac_decore_read_timestamp,
    {0, 0, 0, 0, 0, 0},
};

// Here close comes before decode, as in HostCodec.
HostCodec flac_codec = {
    "flac",
    kFlacCodecType,
    kFlacCodecId,
    0,
    flac_codec_init,
    nullptr,
    flac_codec_close,
    flac_codec_decode,
    {0, 0, 0, 0, 0, 0},
};
