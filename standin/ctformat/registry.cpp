// The stand-in host's registry of demuxers.
#include <vector>

#include "standin/ctformat/standin_format.h"

namespace {

struct Registry {
    std::vector<HostInputFormat*> formats;
    bool refuse = false;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

extern "C" int host_register_input_format(HostInputFormat* format) {
    Registry& r = registry();
    if (r.refuse || format == nullptr) {
        return -1;
    }
    r.formats.push_back(format);
    return 0;
}

extern "C" int standin_input_format_count(void) { return static_cast<int>(registry().formats.size()); }

extern "C" HostInputFormat* standin_input_format_at(int index) {
    Registry& r = registry();
    if (index < 0 || index >= static_cast<int>(r.formats.size())) {
        return nullptr;
    }
    return r.formats[static_cast<std::size_t>(index)];
}

extern "C" void standin_input_formats_clear(void) { registry().formats.clear(); }

extern "C" void standin_refuse_input_formats(int refuse) { registry().refuse = refuse != 0; }
