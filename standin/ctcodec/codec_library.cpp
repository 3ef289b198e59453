// The stand-in codec library: a registry of decoders and frame records.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "standin/ctcodec/standin_codec.h"

namespace {

struct Registry {
    std::vector<HostCodec*> codecs;
};

// The function-local static is built on first use, so a registration made during another file's
// static initialisation still finds a constructed vector.
Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

extern "C" int host_register_codec(HostCodec* codec) {
    if (codec == nullptr) {
        return -1;
    }
    // Only the pointer is kept, so the descriptor must outlive its use here; registering it twice
    // lists it twice.
    registry().codecs.push_back(codec);
    return 0;
}

extern "C" HostFrame* host_alloc_frame(void) {
    auto* frame = static_cast<HostFrame*>(std::malloc(sizeof(HostFrame)));
    if (frame != nullptr) {
        // A field left unset then holds a fixed pattern instead of leftover heap contents.
        std::memset(frame, kStandinFill, sizeof(HostFrame));
    }
    return frame;
}

extern "C" int standin_codec_count(void) { return static_cast<int>(registry().codecs.size()); }

extern "C" HostCodec* standin_codec_at(int index) {
    Registry& r = registry();
    if (index < 0 || index >= static_cast<int>(r.codecs.size())) {
        return nullptr;
    }
    return r.codecs[static_cast<std::size_t>(index)];
}

extern "C" HostCodec* standin_find_codec(std::int32_t type, std::uint32_t id) {
    for (HostCodec* codec : registry().codecs) {
        // Type and id must both match; among duplicates the earliest registration wins.
        if (codec->type == type && codec->id == id) {
            return codec;
        }
    }
    return nullptr;
}

extern "C" void standin_frame_free(HostFrame* frame) { std::free(frame); }
