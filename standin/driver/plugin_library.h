// Loading a plugin module and calling its plugin_open, as the host does.
#ifndef FLACDEC_STANDIN_DRIVER_PLUGIN_LIBRARY_H
#define FLACDEC_STANDIN_DRIVER_PLUGIN_LIBRARY_H

#include <string>

#include "host/host_records.h"

namespace standin {

class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Loads the module at path and calls its plugin_open once. False, with a
    // one-line reason in *error, when it cannot be loaded or has no plugin_open.
    bool load(const std::string& path, std::string* error);

private:
    void* module_ = nullptr;
    HostSlotFn slot_ = nullptr;  // the slot plugin_open fills; nothing here calls it
};

// The module built beside the running program: flacdec_plugin.plg in the
// same folder.
std::string default_plugin_path(const char* argv0);

}  // namespace standin

#endif
