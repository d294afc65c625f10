#include "services/desktop/window_manager_service.hpp"

#include <QGuiApplication>

#include "services/desktop/window_manager.hpp"

namespace lumora {

namespace {
class HideOnClose : public WindowListener {
public:
    void onWindowClose() override { WindowManager::instance().hide(); }
};
} // namespace

void WindowManagerService::init()
{
    static HideOnClose listener;
    // Once closing is prevented only "Exit" ends the application, never a hidden window.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    WindowManager::instance().setPreventClose(true);
    WindowManager::instance().addListener(&listener);
}

} // namespace lumora
