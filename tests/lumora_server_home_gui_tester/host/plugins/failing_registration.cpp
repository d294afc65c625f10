// A plug-in whose registration throws.
#include <stdexcept>

#include "channel/plugin_registrar.hpp"

// Entry point whose registration callback throws, so registerPlugin's result for that throw goes
// back to the loader.
extern "C" LUMORA_PLUGIN_EXPORT int lumora_plugin_register(const LumoraHostApi* host, LumoraPluginRegistrar* registrar)
{
    return lumora::PluginRegistrar::registerPlugin(
        host, registrar, [](lumora::PluginRegistrar&) { throw std::runtime_error("cannot register"); });
}
