#include "services/desktop/launch_at_startup_service.hpp"

#include <QCoreApplication>
#include <QGuiApplication>

#include "services/desktop/launch_at_startup.hpp"
#include "utils/logger.hpp"

namespace lumora {

LaunchAtStartup& LaunchAtStartupService::launchAtStartup()
{
    static LaunchAtStartup facility;
    return facility;
}

QCoro::Task<void> LaunchAtStartupService::init()
{
    const QString appName = QGuiApplication::applicationDisplayName();
    LaunchAtStartup& facility = launchAtStartup();
    facility.setup(appName, QCoreApplication::applicationFilePath());
    try {
        if (facility.isEnabled()) {
            logger.w("Auto-launch was already enabled");
        } else {
            facility.enable();
            logger.i("Auto-launch successfully enabled");
        }
    } catch (...) {
        logger.e("Error configuring auto-launch: " + textOf(std::current_exception()));
    }
    co_return;
}

} // namespace lumora
