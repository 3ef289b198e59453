// The host media framework's records, in its 32-bit layout.
//
// Every field the plugin touches sits at a fixed byte offset that the host
// defines; each one is pinned by a static_assert below, so a build whose
// layout differs (another compiler, another ABI) fails to compile instead of
// writing to the wrong place. Fields the plugin never touches belong to the
// host; the stand-in host uses some of them for its own bookkeeping.
#ifndef FLACDEC_HOST_HOST_RECORDS_H
#define FLACDEC_HOST_HOST_RECORDS_H

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void*) == 4, "the host ABI is 32-bit: build with -m32 or for i686");

extern "C" {

struct HostFormatContext;
struct HostPacket;
struct HostProbeData;
struct HostCodecContext;

// Opaque value from host_byte_handle, passed back to host_handle_size.
typedef void* HostRawHandle;

// The byte stream of one open file, embedded in its HostFormatContext. The
// plugin only passes its address to the byte-stream operations.
struct alignas(4) HostByteStream {
    std::uint8_t opaque[84];  // the host's own; never read or written
};
static_assert(sizeof(HostByteStream) == 84, "fits between offsets 16 and 100 of the context");

// The record behind offset 100 of the context; the demuxer's seek stores the
// requested timestamp in it.
struct HostSeekRecord {
    std::uint8_t reserved0[856];
    std::int64_t seek_timestamp;  // 856
};
static_assert(offsetof(HostSeekRecord, seek_timestamp) == 856, "layout");
static_assert(sizeof(HostSeekRecord) == 864, "layout");

// Text fields are NUL-terminated text in the ANSI code page.
constexpr std::size_t kHostTagTextCapacity = 256;

struct HostFormatContext {
    const struct HostInputFormat* input_format;  // 0: the demuxer that opened it (host's)
    void* host_private;                          // 4: host bookkeeping (streams, ...)
    std::int32_t stream_count;                   // 8: streams created so far (host's)
    void* priv_data;                             // 12: the demuxer's private data
    HostByteStream byte_stream;                  // 16
    HostSeekRecord* seek_record;                 // 100
    std::uint8_t reserved0[1112];
    char title[512];                             // 1216
    char artist[1024];                           // 1728
    char comment[512];                           // 2752
    char album[512];                             // 3264
    std::int32_t year;                           // 3776
    std::int32_t track;                          // 3780
    char genre[kHostTagTextCapacity];            // 3784
    std::uint8_t reserved1[1848];
    std::int64_t duration;                       // 5888: microseconds
};
static_assert(offsetof(HostFormatContext, input_format) == 0, "layout");
static_assert(offsetof(HostFormatContext, host_private) == 4, "layout");
static_assert(offsetof(HostFormatContext, stream_count) == 8, "layout");
static_assert(offsetof(HostFormatContext, priv_data) == 12, "layout");
static_assert(offsetof(HostFormatContext, byte_stream) == 16, "layout");
static_assert(offsetof(HostFormatContext, seek_record) == 100, "layout");
static_assert(offsetof(HostFormatContext, title) == 1216, "layout");
static_assert(offsetof(HostFormatContext, artist) == 1728, "layout");
static_assert(offsetof(HostFormatContext, comment) == 2752, "layout");
static_assert(offsetof(HostFormatContext, album) == 3264, "layout");
static_assert(offsetof(HostFormatContext, year) == 3776, "layout");
static_assert(offsetof(HostFormatContext, track) == 3780, "layout");
static_assert(offsetof(HostFormatContext, genre) == 3784, "layout");
static_assert(offsetof(HostFormatContext, duration) == 5888, "layout");
static_assert(sizeof(HostFormatContext) == 5896, "layout");

// One elementary stream of an open file.
struct HostStream {
    std::int32_t index;                // 0: host's
    std::int32_t codec_kind;           // 4
    std::uint8_t reserved0[68];
    std::int32_t sample_rate;          // 76
    std::int32_t channels;             // 80
    std::uint8_t reserved1[120];
    std::uint32_t codec_tag;           // 204
    std::uint8_t reserved2[28];
    std::int32_t codec_type;           // 236
    std::uint32_t codec_id;            // 240
    std::uint8_t reserved3[580];
    std::int64_t start_time;           // 824
    std::int64_t duration;             // 832: microseconds
    std::uint8_t reserved4[4];
    std::int32_t time_base_flag;       // 844
    std::uint8_t reserved5[8];
};
static_assert(offsetof(HostStream, codec_kind) == 4, "layout");
static_assert(offsetof(HostStream, sample_rate) == 76, "layout");
static_assert(offsetof(HostStream, channels) == 80, "layout");
static_assert(offsetof(HostStream, codec_tag) == 204, "layout");
static_assert(offsetof(HostStream, codec_type) == 236, "layout");
static_assert(offsetof(HostStream, codec_id) == 240, "layout");
static_assert(offsetof(HostStream, start_time) == 824, "layout");
static_assert(offsetof(HostStream, duration) == 832, "layout");
static_assert(offsetof(HostStream, time_base_flag) == 844, "layout");
static_assert(sizeof(HostStream) == 856, "layout");

// One packet handed from the demuxer to the host.
struct HostPacket {
    std::int64_t pts;             // 0: host's; the plugin sets no timestamp
    std::int32_t stream_index;    // 8: host's
    std::int32_t flags;           // 12: host's
    std::uint8_t* data;           // 16: payload, set by host_new_packet
    std::int32_t size;            // 20: payload size in bytes, set by the demuxer
    std::int32_t capacity;        // 24: host's: bytes allocated at data
    std::uint8_t reserved[4];
};
static_assert(offsetof(HostPacket, data) == 16, "layout");
static_assert(offsetof(HostPacket, size) == 20, "layout");
static_assert(sizeof(HostPacket) == 32, "layout");

// The host's probe input: the first bytes of a candidate file.
struct HostProbeData {
    const char* filename;          // 0: host's
    const std::uint8_t* buf;       // 4
    std::int32_t buf_size;         // 8: signed byte count
};
static_assert(offsetof(HostProbeData, buf) == 4, "layout");
static_assert(offsetof(HostProbeData, buf_size) == 8, "layout");
static_assert(sizeof(HostProbeData) == 12, "layout");

// A frame record of the codec library.
struct HostFrame {
    std::uint8_t reserved0[48];
    std::int32_t key_frame;  // 48
};
static_assert(offsetof(HostFrame, key_frame) == 48, "layout");
static_assert(sizeof(HostFrame) == 52, "layout");

// The context of one decoder instance.
struct HostCodecContext {
    std::uint8_t reserved0[72];
    std::int32_t channels;      // 72: set by the host before init
    std::uint8_t reserved1[4];
    std::int32_t frame_size;    // 80
    std::uint8_t reserved2[192];
    std::int32_t block_align;   // 276
    std::uint8_t reserved3[132];
    HostFrame* coded_frame;     // 412
};
static_assert(offsetof(HostCodecContext, channels) == 72, "layout");
static_assert(offsetof(HostCodecContext, frame_size) == 80, "layout");
static_assert(offsetof(HostCodecContext, block_align) == 276, "layout");
static_assert(offsetof(HostCodecContext, coded_frame) == 412, "layout");
static_assert(sizeof(HostCodecContext) == 416, "layout");

// Demuxer entry points.
typedef int (*HostProbeFn)(HostProbeData* probe);
typedef int (*HostReadHeaderFn)(HostFormatContext* ctx, void* params);
typedef int (*HostReadPacketFn)(HostFormatContext* ctx, HostPacket* packet);
typedef int (*HostReadCloseFn)(HostFormatContext* ctx);
typedef int (*HostReadSeekFn)(HostFormatContext* ctx, std::int32_t stream_index, std::int64_t timestamp);
typedef std::int64_t (*HostReadTimestampFn)(HostFormatContext* ctx, std::int32_t stream_index,
                                            std::int64_t* position, std::int64_t limit);

// The demuxer descriptor: 15 words.
struct HostInputFormat {
    const char* name;                     // 0
    const char* long_name;                // 4
    std::int32_t priv_data_size;          // 8
    HostProbeFn probe;                    // 12
    HostReadHeaderFn read_header;         // 16
    HostReadPacketFn read_packet;         // 20
    HostReadCloseFn read_close;           // 24
    HostReadSeekFn read_seek;             // 28
    HostReadTimestampFn read_timestamp;   // 32
    std::uint32_t further[6];             // 36..56
};
static_assert(offsetof(HostInputFormat, name) == 0, "layout");
static_assert(offsetof(HostInputFormat, long_name) == 4, "layout");
static_assert(offsetof(HostInputFormat, priv_data_size) == 8, "layout");
static_assert(offsetof(HostInputFormat, probe) == 12, "layout");
static_assert(offsetof(HostInputFormat, read_header) == 16, "layout");
static_assert(offsetof(HostInputFormat, read_packet) == 20, "layout");
static_assert(offsetof(HostInputFormat, read_close) == 24, "layout");
static_assert(offsetof(HostInputFormat, read_seek) == 28, "layout");
static_assert(offsetof(HostInputFormat, read_timestamp) == 32, "layout");
static_assert(offsetof(HostInputFormat, further) == 36, "layout");
static_assert(sizeof(HostInputFormat) == 60, "layout");

// Decoder entry points.
typedef int (*HostCodecInitFn)(HostCodecContext* ctx);
typedef int (*HostCodecCloseFn)(HostCodecContext* ctx);
typedef int (*HostCodecDecodeFn)(HostCodecContext* ctx, void* out, std::int32_t* out_size,
                                 const void* in, std::int32_t in_size);

// The decoder descriptor: 14 words.
struct HostCodec {
    const char* name;               // 0
    std::int32_t type;              // 4
    std::uint32_t id;               // 8
    std::int32_t priv_data_size;    // 12
    HostCodecInitFn init;           // 16
    void* encode;                   // 20
    HostCodecCloseFn close;         // 24
    HostCodecDecodeFn decode;       // 28
    std::uint32_t further[6];       // 32..52
};
static_assert(offsetof(HostCodec, name) == 0, "layout");
static_assert(offsetof(HostCodec, type) == 4, "layout");
static_assert(offsetof(HostCodec, id) == 8, "layout");
static_assert(offsetof(HostCodec, priv_data_size) == 12, "layout");
static_assert(offsetof(HostCodec, init) == 16, "layout");
static_assert(offsetof(HostCodec, encode) == 20, "layout");
static_assert(offsetof(HostCodec, close) == 24, "layout");
static_assert(offsetof(HostCodec, decode) == 28, "layout");
static_assert(offsetof(HostCodec, further) == 32, "layout");
static_assert(sizeof(HostCodec) == 56, "layout");

// The function the host's slot receives from plugin_open.
typedef int (*HostSlotFn)(HostCodecContext* ctx);

}  // extern "C"

#endif
