#include "channel/plugin_registrar.hpp"

namespace lumora {

PluginRegistrar::PluginRegistrar(const LumoraHostApi& host, LumoraPluginRegistrar* registrar)
    : _messenger(host, host.registrar_messenger(registrar))
{
}

int PluginRegistrar::registerPlugin(const LumoraHostApi* host, LumoraPluginRegistrar* registrar,
                                    void (*registerWith)(PluginRegistrar& registrar)) noexcept
{
    if (!host || !registrar) return LUMORA_PLUGIN_ERROR_INVALID_ARGUMENT;
    // A newer host may append functions to its table; an older one lacks those this plug-in calls.
    if (host->abi_version != LUMORA_PLUGIN_ABI_VERSION || host->size < sizeof(LumoraHostApi))
        return LUMORA_PLUGIN_ERROR_ABI_MISMATCH;
    try {
        PluginRegistrar wrapper(*host, registrar);
        registerWith(wrapper);
        return LUMORA_PLUGIN_OK;
    } catch (...) {
        return LUMORA_PLUGIN_ERROR_FAILED;
    }
}

} // namespace lumora
