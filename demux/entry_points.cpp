#include "demux/entry_points.h"

#include <cstring>
#include <new>

#include "demux/byte_source.h"
#include "demux/decore_context.h"
#include "demux/decore_decoder.h"
#include "demux/seek_target.h"
#include "demux/stream_codec.h"
#include "host/host_operations.h"

namespace {

// "flac" in memory order.
constexpr std::uint32_t kFlacCodecTag = 0x63616C66u;

DecoreContext* decore_of(HostFormatContext* ctx) { return static_cast<DecoreContext*>(ctx->priv_data); }

void describe_stream(HostStream* stream, const DecoreDecoder& decoder, std::int64_t duration) {
    stream->codec_kind = 1;
    stream->sample_rate = static_cast<std::int32_t>(decoder.sample_rate);
    stream->channels = static_cast<std::int32_t>(decoder.channels);
    stream->codec_tag = kFlacCodecTag;
    stream->codec_type = kFlacCodecType;
    stream->codec_id = kFlacCodecId;
    stream->start_time = 0;
    stream->duration = duration;
    stream->time_base_flag = 1;
}

}  // namespace

extern "C" int flac_decore_read_header(HostFormatContext* ctx, void* /*params*/) {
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
    DecoreDecoder& decoder = *dc->decoder;
    decoder.format_context = ctx;
    if (!decoder.open()) {
        return -1;
    }
    HostStream* stream = host_new_stream(ctx, 0);
    if (stream == nullptr) {
        return -5;
    }
    const std::int64_t duration = duration_microseconds(decoder.duration_seconds);
    describe_stream(stream, decoder, duration);
    ctx->duration = duration;
    return 0;
}

extern "C" int flac_decore_read_packet(HostFormatContext* ctx, HostPacket* packet) {
    DecoreContext* dc = decore_of(ctx);
    if (dc->decoder == nullptr) {
        return -1;
    }
    DecoreDecoder& decoder = *dc->decoder;
    if (dc->first_packet != 0) {
        dc->first_packet = 0;
    } else {
        decoder.quiet = true;
    }
    // process_single also succeeds when it delivers nothing (the end of the
    // stream, or decoding stopped after an error): only the write callback
    // knows whether a frame came.
    decoder.frame_written = false;
    if (!decoder.process_single() || !decoder.frame_written) {
        return -1;
    }
    const std::int32_t size = static_cast<std::int32_t>(decoder.pcm_bytes);
    if (host_new_packet(packet, size) < 0) {
        return -2;
    }
    packet->size = size;
    std::memcpy(packet->data, decoder.pcm, decoder.pcm_bytes);
    return size;
}

extern "C" int flac_decore_read_close(HostFormatContext* ctx) {
    DecoreContext* dc = decore_of(ctx);
    if (dc->decoder != nullptr) {
        // A decoder whose libFLAC decoder could not be made (an open that
        // failed for want of memory) has nothing to finish: it is only
        // destroyed.
        if (dc->decoder->is_valid()) {
            dc->decoder->finish();
        }
        delete dc->decoder;
        dc->decoder = nullptr;
    }
    if (dc->source != nullptr) {
        delete dc->source;
        dc->source = nullptr;
    }
    return 0;
}

extern "C" int flac_decore_read_seek(HostFormatContext* ctx, std::int32_t /*stream_index*/,
                                     std::int64_t timestamp) {
    DecoreContext* dc = decore_of(ctx);
    if (dc->decoder != nullptr) {
        DecoreDecoder& decoder = *dc->decoder;
        decoder.quiet = false;
        decoder.seek_absolute(
            seek_target_sample(timestamp, decoder.duration_seconds, decoder.total_samples));
    }
    if (ctx->seek_record != nullptr) {
        ctx->seek_record->seek_timestamp = timestamp;
    }
    return 0;
}

extern "C" std::int64_t flac_decore_read_timestamp(HostFormatContext* ctx, std::int32_t /*stream_index*/,
                                                   std::int64_t* position, std::int64_t /*limit*/) {
    DecoreContext* dc = decore_of(ctx);
    if (dc->decoder == nullptr) {
        return 0;
    }
    return timestamp_for_position(*position, dc->decoder->get_sample_rate(),
                                  dc->decoder->get_channels());
}
