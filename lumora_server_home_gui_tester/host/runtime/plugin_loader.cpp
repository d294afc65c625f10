/*
 * Finds a plug-in's shared library by its platform file name in a list of folders, loads it with
 * QLibrary and calls its C entry point with the host function table and a fresh registrar. Only a
 * registrar whose plug-in returned LUMORA_PLUGIN_OK is kept in _registrars. Failures are logged
 * and reported as false.
 */
#include "runtime/plugin_loader.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include "utils/logger.hpp"

namespace lumora {

bool PluginLoader::loadPlugin(const QString& name, const QStringList& folders)
{
    const QString fileName = libraryFileName(name);
    for (const auto& folder : folders) {
        const QString path = QDir(folder).filePath(fileName);
        // The first folder holding the file decides; if loading it fails, later folders are not
        // tried.
        if (QFileInfo(path).isFile()) return loadLibrary(path);
    }
    logger.w("Plug-in " + name + " not found; looked for " + fileName + " in " + folders.join(QStringLiteral(", ")));
    return false;
}

bool PluginLoader::loadLibrary(const QString& path)
{
    // Never unloaded: its handlers stay installed for the life of the process.
    QLibrary library(path);
    if (!library.load()) {
        logger.e("Plug-in " + path + " cannot be loaded", library.errorString());
        return false;
    }
    const auto entryPoint = reinterpret_cast<LumoraPluginRegisterFunction>(library.resolve(LUMORA_PLUGIN_ENTRY_POINT));
    if (!entryPoint) {
        logger.e("Plug-in " + path + " has no entry point " LUMORA_PLUGIN_ENTRY_POINT, library.errorString());
        return false;
    }
    // Heap-allocated so the handle passed to the plug-in keeps its address when _registrars grows.
    auto registrar = std::make_unique<HostPluginRegistrar>(_messenger);
    const int result = entryPoint(&HostMessenger::api(), registrar->handle());
    if (result != LUMORA_PLUGIN_OK) {
        logger.e("Plug-in " + path + " refused to register (result " + QString::number(result) + ")");
        return false;
    }
    _registrars.push_back(std::move(registrar));
    logger.i("Plug-in registered: " + path);
    return true;
}

QStringList PluginLoader::defaultSearchFolders()
{
    return searchFolders(QCoreApplication::applicationDirPath());
}

// cleanPath removes the . and .. segments the relative part may add.
QStringList PluginLoader::searchFolders(const QString& executableFolder)
{
    // LUMORA_LIBDIR_FROM_BINDIR: the install's library folder relative to its program folder.
    return {executableFolder,
            QDir::cleanPath(QDir(executableFolder).filePath(QStringLiteral(LUMORA_LIBDIR_FROM_BINDIR)))};
}

QString PluginLoader::libraryFileName(const QString& name)
{
#if defined(Q_OS_WIN)
    return name + QStringLiteral(".dll");
#elif defined(Q_OS_DARWIN)
    return QStringLiteral("lib") + name + QStringLiteral(".dylib");
#else
    // Example: lumora_server_home_gui_package becomes liblumora_server_home_gui_package.so.
    return QStringLiteral("lib") + name + QStringLiteral(".so");
#endif
}

} // namespace lumora
