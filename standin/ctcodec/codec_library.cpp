// The stand-in codec library: a registry of decoders and frame records.
#include <cstdlib>
#include <vector>

#include "standin/ctcodec/standin_codec.h"
#include "standin/ctformat/failure_switch.h"

namespace {

struct Registry {
    std::vector<HostCodec*> codecs;
    bool refuse = false;
    standin::FailureSwitch frame_failure;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

extern "C" int host_register_codec(HostCodec* codec) {
    Registry& r = registry();
    if (r.refuse || codec == nullptr) {
        return -1;
    }
    r.codecs.push_back(codec);
    return 0;
}

extern "C" HostFrame* host_alloc_frame(void) {
    if (registry().frame_failure.should_fail()) {
        return nullptr;
    }
    return static_cast<HostFrame*>(std::calloc(1, sizeof(HostFrame)));
}

extern "C" int standin_codec_count(void) { return static_cast<int>(registry().codecs.size()); }

extern "C" HostCodec* standin_codec_at(int index) {
    Registry& r = registry();
    if (index < 0 || index >= static_cast<int>(r.codecs.size())) {
        return nullptr;
    }
    return r.codecs[static_cast<std::size_t>(index)];
}

extern "C" void standin_codecs_clear(void) { registry().codecs.clear(); }

extern "C" void standin_refuse_codecs(int refuse) { registry().refuse = refuse != 0; }

extern "C" HostCodec* standin_find_codec(std::int32_t type, std::uint32_t id) {
    for (HostCodec* codec : registry().codecs) {
        if (codec->type == type && codec->id == id) {
            return codec;
        }
    }
    return nullptr;
}

extern "C" void standin_frame_free(HostFrame* frame) { std::free(frame); }

extern "C" void standin_fail_alloc_frame_at(int n) { registry().frame_failure.fail_at(n); }
