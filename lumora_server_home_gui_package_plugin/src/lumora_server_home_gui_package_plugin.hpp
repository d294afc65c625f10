#pragma once

#include "channel/method_call.hpp"
#include "channel/method_result.hpp"
#include "channel/plugin_registrar.hpp"

namespace lumora {

// Answers "getPlatformVersion" on the channel "lumora_server_home_gui_package".
class LumoraServerHomeGuiPackagePlugin {
public:
    static constexpr const char* channelName = "lumora_server_home_gui_package";

    // Creates the channel on the registrar's messenger with one instance as its handler.
    // (`register` itself is a reserved word in C++.)
    static void registerWith(PluginRegistrar& registrar);

    // Answers the call exactly once; arguments are ignored.
    void handle(const MethodCall& call, MethodResult result) const;
};

} // namespace lumora
