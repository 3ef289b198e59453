#include "plugin/codec.h"

#include <cstring>

#include "host/host_operations.h"

constexpr std::int32_t kCodecFrameSize = 4608;
constexpr std::int32_t kBytesPerSample = 2;

extern "C" int flac_codec_init(HostCodecContext* ctx) noexcept {
    ctx->frame_size = kCodecFrameSize;
    ctx->block_align = ctx->channels * kBytesPerSample;
    HostFrame* frame = host_alloc_frame();
    ctx->coded_frame = frame;
    if (frame == nullptr) {
        // The host promised a frame and gave none: say so rather than
        // writing through a null pointer.
        return -1;
    }
    frame->key_frame = 1;
    return 0;
}

extern "C" int flac_codec_decode(HostCodecContext* /*ctx*/, void* out, std::int32_t* out_size,
                                 const void* in, std::int32_t in_size) noexcept {
    // A negative size is no input: nothing to consume and nothing to copy.
    const std::int32_t size = in_size > 0 ? in_size : 0;
    if (size > 0) {
        std::memcpy(out, in, static_cast<std::size_t>(size));
    }
    *out_size = size;
    return size;
}

extern "C" int flac_codec_close(HostCodecContext* /*ctx*/) noexcept { return 0; }
