#pragma once

#include <QCoro/QCoroTask>

namespace lumora {

class LaunchAtStartup;

// Registers the application to start when the user logs in, at every start and without asking.
class LaunchAtStartupService {
public:
    // Failures of the registration itself are logged, never raised.
    static QCoro::Task<void> init();

    // The facility, made at first use.
    static LaunchAtStartup& launchAtStartup();
};

} // namespace lumora
