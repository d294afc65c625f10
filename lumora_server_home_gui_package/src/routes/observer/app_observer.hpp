#pragma once

#include <QLoggingCategory>
#include <QString>

#include "routes/router.hpp"

namespace lumora {

// The developer diagnostics channel for navigation: off unless a developer turns it on
// (QT_LOGGING_RULES="lumora.navigation.debug=true"); never the application log.
Q_DECLARE_LOGGING_CATEGORY(navigationLog)

// Writes a line for each route pushed or popped, e.g. "✓ ServerHomeRoute =--> ClientModuleRoute".
class AppObserver : public NavigatorObserver {
public:
    void didPush(const AppRoute& route, const AppRoute* previous) override;
    void didPop(const AppRoute& route, const AppRoute* previous) override;

    static QString pushLine(const AppRoute& route, const AppRoute* previous);
    static QString popLine(const AppRoute& route, const AppRoute* previous);
};

} // namespace lumora
