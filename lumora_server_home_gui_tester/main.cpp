#include <QApplication>

#include "app_loader.hpp"
#include "di/locator_server.hpp"
#include "runtime/plugin_loader.hpp"
#include "utils/exit_signals.hpp"
#include "utils/open_file_limit.hpp"

// The desktop application. Its command line is ignored.
int main(int argc, char** argv)
{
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
