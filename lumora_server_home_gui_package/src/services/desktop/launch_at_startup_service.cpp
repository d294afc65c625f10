/*
 * Registers the running executable to start at login on every init. The shared facility is set up
 * with the package names and the current binary's path, then enabled unless an entry already
 * starts it. Any exception is logged rather than passed on.
 */
#include "services/desktop/launch_at_startup_service.hpp"

#include <QCoreApplication>

#include "services/desktop/launch_at_startup.hpp"
#include "services/desktop/package_info.hpp"
#include "utils/logger.hpp"

namespace lumora {

LaunchAtStartup& LaunchAtStartupService::launchAtStartup()
{
    static LaunchAtStartup facility;
    return facility;
}

QCoro::Task<void> LaunchAtStartupService::init()
{
    LaunchAtStartup& facility = launchAtStartup();
    facility.setup(PackageInfo::displayName(), QCoreApplication::applicationFilePath(),
                   PackageInfo::desktopEntryName());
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
