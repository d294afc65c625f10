#pragma once

#include "lumora/plugin_abi.h"
#include "channel/abi_messenger.hpp"

namespace lumora {

// What a plug-in receives from the host when it registers: the messenger its channels use.
class PluginRegistrar {
public:
    PluginRegistrar(const LumoraHostApi& host, LumoraPluginRegistrar* registrar);

    BinaryMessenger& messenger() { return _messenger; }

    // The body of a plug-in's C entry point: refuses a host of another ABI version and turns any
    // exception of `registerWith` into an error result, since none may cross the C boundary.
    static int registerPlugin(const LumoraHostApi* host, LumoraPluginRegistrar* registrar,
                              void (*registerWith)(PluginRegistrar& registrar)) noexcept;

private:
    AbiMessenger _messenger;
};

} // namespace lumora
