#pragma once

#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "runtime/host_messenger.hpp"
#include "runtime/host_plugin_registrar.hpp"

namespace lumora {

// Loads native plug-ins at start-up and registers them on the host's messenger through their C
// entry point (LUMORA_PLUGIN_ENTRY_POINT). A plug-in that is missing or cannot be registered is
// logged and skipped; the application runs on without it. Plug-ins stay loaded until the process
// ends, since their handlers live in the messenger.
class PluginLoader {
public:
    explicit PluginLoader(HostMessenger& messenger) : _messenger(messenger) {}
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;

    // Registers the plug-in `name` (file lib<name>.so on Linux) from the first folder that holds it.
    bool loadPlugin(const QString& name, const QStringList& folders = defaultSearchFolders());
    // Registers the plug-in in one library file.
    bool loadLibrary(const QString& path);

    // Beside the executable, then the installation's library folder.
    static QStringList defaultSearchFolders();
    static QStringList searchFolders(const QString& executableFolder);
    static QString libraryFileName(const QString& name);

private:
    HostMessenger& _messenger;
    std::vector<std::unique_ptr<HostPluginRegistrar>> _registrars;
};

} // namespace lumora
