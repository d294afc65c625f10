#include <malloc.h>

#include <QApplication>

#include "app_loader.hpp"
#include "di/locator_server.hpp"
#include "runtime/plugin_loader.hpp"
#include "utils/exit_signals.hpp"
#include "utils/open_file_limit.hpp"

// The desktop application. Its command line is ignored.
int main(int argc, char** argv)
{
    // A desktop program that sits in the tray all day: large blocks (textures, pictures, lists)
    // go back to the system when freed, rather than the allocator raising its threshold after the
    // first ones and keeping them; and the few threads that allocate share two arenas.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    mallopt(M_ARENA_MAX, 2);
    QApplication app(argc, argv);
    // Every client holds a descriptor or two; a desktop session's default of 1,024 is soon spent.
    lumora::raiseOpenFileLimit();
    // Ended by the session, a service manager or a terminal: as the tray's "Exit" does.
    const lumora::ExitSignals exitSignals(lumora::AppLoader::exitOnSignal);
    lumora::AppLoader::configureApplication();
    // Native plug-ins: a missing or broken one is logged and the application starts anyway.
    lumora::HostMessenger pluginMessenger;
    lumora::PluginLoader plugins(pluginMessenger);
    plugins.loadPlugin(QStringLiteral("lumora_server_home_gui_package"));

    int status = 0;
    {
        lumora::AppLoader loader;
        loader.load();
        status = QApplication::exec();
    }
    // The shared instances go while the application object still exists.
    lumora::locatorServer.reset();
    return status;
}
