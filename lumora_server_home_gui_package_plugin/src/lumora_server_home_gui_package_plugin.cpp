/*
 * Registers a method channel whose handler answers getPlatformVersion with the platform version
 * text and reports every other method as not implemented. The exported C entry point hands
 * registerWith to the host's registrar.
 */
#include "lumora_server_home_gui_package_plugin.hpp"

#include <memory>

#include "channel/method_channel.hpp"
#include "lumora/plugin_abi.h"
#include "platform_version.hpp"

namespace lumora {

void LumoraServerHomeGuiPackagePlugin::registerWith(PluginRegistrar& registrar)
{
    MethodChannel channel(registrar.messenger(), channelName);
    auto plugin = std::make_shared<LumoraServerHomeGuiPackagePlugin>();
    // The handler owns the plugin through the shared pointer it captures, which keeps the plugin
    // alive after registerWith returns.
    channel.setMethodCallHandler(
        [plugin](const MethodCall& call, MethodResult result) { plugin->handle(call, std::move(result)); });
}

void LumoraServerHomeGuiPackagePlugin::handle(const MethodCall& call, MethodResult result) const
{
    if (call.method == "getPlatformVersion") {
        result.success(PlatformVersion::text());
    } else {
        result.notImplemented();
    }
}

} // namespace lumora

extern "C" LUMORA_PLUGIN_EXPORT int lumora_plugin_register(const LumoraHostApi* host, LumoraPluginRegistrar* registrar)
{
    return lumora::PluginRegistrar::registerPlugin(host, registrar,
                                                   &lumora::LumoraServerHomeGuiPackagePlugin::registerWith);
}
