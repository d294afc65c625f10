// The entry points of the TV media server module (lumora_tv_media_server), which TvDeviceModule
// looks up by name; everything else in the module stays hidden.
#include "services/media_server/device/gupnp_device_thread.hpp"

extern "C" {

__attribute__((visibility("default"))) const char* lumora_tv_device_build()
{
    return LUMORA_VERSION;
}

__attribute__((visibility("default"))) lumora::TvDeviceThread* lumora_tv_device_make()
{
    return new lumora::GupnpDeviceThread();
}
}
