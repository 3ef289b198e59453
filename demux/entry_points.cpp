#include "demux/entry_points.h"

#include <cstring>
#include <new>

#include "io/byte_source.h"
#include "demux/decore_context.h"
#include "decoder/decore_decoder.h"
#include "format/leading_tags.h"
#include "demux/stream_time.h"
#include "demux/stream_codec.h"
#include "demux/tags.h"
#include "host/host_operations.h"

namespace {

// "flac" in memory order.
constexpr std::uint32_t kFlacCodecTag = 0x63616C66u;
// Two words of the stream record that the host expects to hold 1 for a
// stream like this one; the plugin sets them and reads them never.
constexpr std::int32_t kStreamCodecKind = 1;
constexpr std::int32_t kStreamTimeBaseFlag = 1;

// The stream's Vorbis comments, into the context's tag fields.
class HostTags final : public CommentSink {
public:
    explicit HostTags(HostFormatContext* ctx) : ctx_(ctx) {}
    void take_comments(const FLAC__StreamMetadata& block) override { extract_tags(&block, ctx_); }

private:
    HostFormatContext* ctx_;
};

DecoreContext* decore_of(HostFormatContext* ctx) { return static_cast<DecoreContext*>(ctx->priv_data); }

void describe_stream(HostStream* stream, const DecoreDecoder::StreamParameters& params, std::int64_t duration) {
    stream->codec_kind = kStreamCodecKind;
    stream->sample_rate = static_cast<std::int32_t>(params.sample_rate);
    stream->channels = static_cast<std::int32_t>(params.channels);
    stream->codec_tag = kFlacCodecTag;
    stream->codec_type = kFlacCodecType;
    stream->codec_id = kFlacCodecId;
    stream->start_time = 0;
    stream->duration = duration;
    stream->time_base_flag = kStreamTimeBaseFlag;
}

}  // namespace

extern "C" int flac_decore_read_header(HostFormatContext* ctx, void* /*params*/) noexcept {
    DecoreContext* dc = decore_of(ctx);
    dc->first_packet = 1;
    dc->decoder = nullptr;
    dc->source = new (std::nothrow) ByteSource(&ctx->byte_stream);
    if (dc->source == nullptr) {
        // Without a byte source nothing would ever release the stream.
        host_byte_release(&ctx->byte_stream);
        return -1;
    }
    dc->decoder = DecoreDecoder::create(dc->source);
    if (dc->decoder == nullptr) {
        return -1;
    }
    // The probe lets a stream behind ID3v2 tags through, also one whose tag
    // runs past what it saw; libFLAC reads from the marker on. It also lets
    // through a stream that begins at a frame header, with no marker, and
    // Ogg FLAC, which the decoder reads from byte 0.
    if (!dc->source->rewound()) {
        return -1;
    }
    bool read_failed = false;
    bool ogg_page = false;
    const std::int32_t marker_offset = stream_marker_offset(*dc->source, &read_failed, &ogg_page);
    if (read_failed || (marker_offset < 0 && dc->source->seek(0, 0) == -1)) {
        return -1;
    }
    const Container container = marker_offset < 0 && ogg_page ? Container::kOgg : Container::kNative;
    DecoreDecoder& decoder = *dc->decoder;
    HostTags tags(ctx);
    if (!decoder.open(&tags, container, marker_offset)) {
        return -1;
    }
    HostStream* stream = host_new_stream(ctx, 0);
    if (stream == nullptr) {
        return -5;
    }
    const DecoreDecoder::StreamParameters& params = decoder.parameters();
    const std::int64_t duration =
        duration_microseconds(stream_duration_seconds(params.total_samples, params.sample_rate));
    describe_stream(stream, params, duration);
    ctx->duration = duration;
    return 0;
}

extern "C" int flac_decore_read_packet(HostFormatContext* ctx, HostPacket* packet) noexcept {
    DecoreContext* dc = decore_of(ctx);
    if (dc->decoder == nullptr) {
        return -1;
    }
    DecoreDecoder& decoder = *dc->decoder;
    // Errors are printed during the open and the first packet only.
    decoder.set_quiet(dc->first_packet == 0);
    dc->first_packet = 0;
    if (!decoder.next_packet()) {
        return -1;
    }
    const std::int32_t size = static_cast<std::int32_t>(decoder.pcm_bytes());
    if (host_new_packet(packet, size) < 0) {
        return -2;
    }
    packet->size = size;
    std::memcpy(packet->data, decoder.pcm(), decoder.pcm_bytes());
    return size;
}

extern "C" int flac_decore_read_close(HostFormatContext* ctx) noexcept {
    DecoreContext* dc = decore_of(ctx);
    if (dc->decoder != nullptr) {
        delete dc->decoder;  // its libFLAC decoder is finished with it
        dc->decoder = nullptr;
    }
    if (dc->source != nullptr) {
        delete dc->source;
        dc->source = nullptr;
    }
    return 0;
}

extern "C" int flac_decore_read_seek(HostFormatContext* ctx, std::int32_t /*stream_index*/,
                                     std::int64_t timestamp) noexcept {
    DecoreContext* dc = decore_of(ctx);
    if (dc->decoder != nullptr) {
        DecoreDecoder& decoder = *dc->decoder;
        const DecoreDecoder::StreamParameters& params = decoder.parameters();
        const double duration = stream_duration_seconds(params.total_samples, params.sample_rate);
        decoder.seek(seek_target_sample(timestamp, duration, params.total_samples));
    }
    if (ctx->seek_record != nullptr) {
        ctx->seek_record->seek_timestamp = timestamp;
    }
    return 0;
}

extern "C" std::int64_t flac_decore_read_timestamp(HostFormatContext* ctx, std::int32_t /*stream_index*/,
                                                   std::int64_t* position, std::int64_t /*limit*/) noexcept {
    DecoreContext* dc = decore_of(ctx);
    if (dc->decoder == nullptr) {
        return 0;
    }
    return timestamp_for_position(*position, dc->decoder->frame_sample_rate(),
                                  dc->decoder->frame_channels());
}
