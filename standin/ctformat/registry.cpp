// The stand-in host's registry of demuxers.
#include <vector>

#include "standin/ctformat/standin_format.h"

namespace {

struct Registry {
    std::vector<HostInputFormat*> formats;
};

// Built on first use, so a registration made while another file's statics are being initialised
// still finds a constructed vector.
Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

extern "C" int host_register_input_format(HostInputFormat* format) {
    if (format == nullptr) {
        return -1;
    }
    // The pointer itself is kept, so the record must stay alive while registered; a format given
    // twice is listed twice.
    registry().formats.push_back(format);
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
