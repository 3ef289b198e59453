// The demuxer's read entry points, the C boundary of the FLAC demuxer. Each
// takes the open file's HostFormatContext first and finds its DecoreContext
// at priv_data. None lets an exception out.
#ifndef FLACDEC_DEMUX_ENTRY_POINTS_H
#define FLACDEC_DEMUX_ENTRY_POINTS_H

#include "host/host_records.h"

extern "C" {

// Opens the stream and creates its one audio stream. 0; -1 when the decoder
// cannot be opened; -5 when the host gives no stream. A failure keeps what it
// made in the DecoreContext: the host's close releases it.
int flac_decore_read_header(HostFormatContext* ctx, void* params) noexcept;
// The PCM of the next FLAC frame in a new payload of packet: its size, or -1
// when no frame came (the end, or decoding failed), or -2 when the host gave
// no payload.
int flac_decore_read_packet(HostFormatContext* ctx, HostPacket* packet) noexcept;
// Finishes and destroys the decoder, then the byte source. 0.
int flac_decore_read_close(HostFormatContext* ctx) noexcept;
// Moves to the sample that timestamp (in the host's seek unit) designates and
// records the timestamp in the context's seek record. 0.
int flac_decore_read_seek(HostFormatContext* ctx, std::int32_t stream_index, std::int64_t timestamp) noexcept;
// Turns *position into the host's time value; 0 before the first frame.
std::int64_t flac_decore_read_timestamp(HostFormatContext* ctx, std::int32_t stream_index,
                                        std::int64_t* position, std::int64_t limit) noexcept;

}

#endif
