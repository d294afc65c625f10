#pragma once

#include "lumora/plugin_abi.h"
#include "runtime/host_messenger.hpp"

namespace lumora {

// The registrar one plug-in is registered with: it leads the plug-in to the host's messenger.
class HostPluginRegistrar {
public:
    explicit HostPluginRegistrar(HostMessenger& messenger) : _messenger(messenger) {}
    HostPluginRegistrar(const HostPluginRegistrar&) = delete;
    HostPluginRegistrar& operator=(const HostPluginRegistrar&) = delete;

    HostMessenger& messenger() const { return _messenger; }

    LumoraPluginRegistrar* handle() { return reinterpret_cast<LumoraPluginRegistrar*>(this); }
    static HostPluginRegistrar& fromHandle(LumoraPluginRegistrar* registrar)
    {
        return *reinterpret_cast<HostPluginRegistrar*>(registrar);
    }

private:
    HostMessenger& _messenger;
};

} // namespace lumora
