/*
 * Connects the module to its host by handing over one callback and two descriptors.
 */
#include "plugin/plugin_open.h"

#include "host/host_operations.h"
#include "plugin/codec.h"
#include "plugin/descriptors.h"

extern "C" int plugin_open(HostSlotFn* slot) noexcept {
    *slot = flac_codec_close;
    host_register_input_format(&flac_decore_format);
    host_register_codec(&flac_codec);
    return 0;
}
