#include <QCoreApplication>

#include "runtime/plugin_loader.hpp"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Native plug-ins: a missing or broken one is logged and the application starts anyway.
    lumora::HostMessenger pluginMessenger;
    lumora::PluginLoader plugins(pluginMessenger);
    plugins.loadPlugin(QStringLiteral("lumora_server_home_gui_package"));
    return 0;
}
