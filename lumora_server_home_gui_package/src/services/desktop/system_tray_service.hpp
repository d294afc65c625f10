#pragma once

#include <QCoro/QCoroTask>

namespace lumora {

// The application's icon in the desktop's status area, with the menu "Open" / "Exit".
class SystemTrayService {
public:
    // Creates the icon and its menu. A click on the icon shows the window; a right click pops up
    // the menu.
    static QCoro::Task<void> init();
};

} // namespace lumora
