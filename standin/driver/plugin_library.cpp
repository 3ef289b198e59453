/*
 * Loads a plugin module through the platform's loader and calls its plugin_open with a slot to
 * fill. Three helpers hide the platform behind a plain void pointer. The module stays loaded until
 * the PluginLibrary is destroyed, so that object must outlive every call into the plugin's code.
 */
#include "standin/driver/plugin_library.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "plugin/plugin_open.h"

namespace standin {

namespace {

void* open_module(const std::string& path, std::string* error) {
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    }
    return reinterpret_cast<void*>(module);
#else
    // RTLD_NOW binds every function at load time, so a missing host operation is reported here and
    // not at its first call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        *error = "cannot load " + path + ": " + dlerror();
    }
    return module;
#endif
}

PluginOpenFn find_plugin_open(void* module) {
#if defined(_WIN32)
    return reinterpret_cast<PluginOpenFn>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), "plugin_open")));
#else
    return reinterpret_cast<PluginOpenFn>(dlsym(module, "plugin_open"));
#endif
}

void close_module(void* module) {
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(module));
#else
    dlclose(module);
#endif
}

}  // namespace

PluginLibrary::~PluginLibrary() {
    if (module_ != nullptr) {
        close_module(module_);
    }
}

bool PluginLibrary::load(const std::string& path, std::string* error) {
    module_ = open_module(path, error);
    if (module_ == nullptr) {
        return false;
    }
    PluginOpenFn open = find_plugin_open(module_);
    if (open == nullptr) {
        *error = path + " has no plugin_open";
        return false;
    }
    open(&slot_);
    return true;
}

std::string default_plugin_path(const char* argv0) {
    std::string dir(argv0 != nullptr ? argv0 : "");
    // "build/plghost" gives "build/flacdec_plugin.plg"; a bare "plghost" has no separator and
    // gives "./flacdec_plugin.plg".
    const std::size_t cut = dir.find_last_of("/\\");
    dir = cut == std::string::npos ? std::string(".") : dir.substr(0, cut);
    return dir + "/flacdec_plugin.plg";
}

}  // namespace standin
