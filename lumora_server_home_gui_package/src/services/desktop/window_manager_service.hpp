#pragma once

namespace lumora {

// Makes the main window's close button hide the window instead of ending the application.
class WindowManagerService {
public:
    // Prevents closing and installs the listener that hides the window on a close attempt.
    static void init();
};

} // namespace lumora
