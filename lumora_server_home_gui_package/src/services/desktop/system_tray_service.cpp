#include "services/desktop/system_tray_service.hpp"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include "services/desktop/window_manager.hpp"

namespace lumora {

namespace {
const char* const iconAsset = ":/assets/app_icon.png";

struct Tray {
    QSystemTrayIcon icon;
    QMenu menu;
};

Tray*& tray()
{
    static Tray* instance = nullptr;
    return instance;
}
} // namespace

QCoro::Task<void> SystemTrayService::init()
{
    if (tray()) co_return;
    // Lives until the process ends, like the icon in the status area.
    tray() = new Tray;
    Tray& made = *tray();

    made.icon.setIcon(QIcon(QString::fromLatin1(iconAsset)));
    made.icon.show();

    QObject::connect(made.menu.addAction(QStringLiteral("Open")), &QAction::triggered, &made.menu,
                     [] { WindowManager::instance().show(); });
    QObject::connect(made.menu.addAction(QStringLiteral("Exit")), &QAction::triggered, &made.menu,
                     [] { WindowManager::instance().destroy(); });

    // The platform pops the context menu up on a right click by itself.
    made.icon.setContextMenu(&made.menu);
    QObject::connect(&made.icon, &QSystemTrayIcon::activated, &made.icon, [](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) WindowManager::instance().show();
    });
    co_return;
}

} // namespace lumora
