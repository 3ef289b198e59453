// DecoreContext: the demuxer's private data of one open file, 12 bytes that
// the host allocates and owns. It owns the decoder and the byte source from
// flac_decore_read_header to flac_decore_read_close.
#ifndef FLACDEC_DEMUX_DECORE_CONTEXT_H
#define FLACDEC_DEMUX_DECORE_CONTEXT_H

#include <cstdint>

class ByteSource;
class DecoreDecoder;

struct DecoreContext {
    DecoreDecoder* decoder;     // destroyed first at close
    ByteSource* source;         // destroyed after the decoder: it releases the host stream
    std::int32_t first_packet;  // 1 until the first packet is read
};
static_assert(sizeof(DecoreContext) == 12, "three 32-bit words, the size the descriptor announces");

#endif
