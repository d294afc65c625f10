/*
 * Turns route pushes and pops into debug lines on the navigation category. The line builders are
 * static, so the text can be produced without logging.
 */
#include "routes/observer/app_observer.hpp"

namespace lumora {

Q_LOGGING_CATEGORY(navigationLog, "lumora.navigation", QtInfoMsg)

namespace {
QString nameOf(const AppRoute& route)
{
    // A route with an empty name prints as "Unknown".
    return route.name.isEmpty() ? QStringLiteral("Unknown") : route.name;
}

QString line(const QString& arrow, const AppRoute& route, const AppRoute* previous)
{
    QString text = QStringLiteral("✓ ");
    // With no previous route, as on the first push, the line starts with the arrow, for example "✓
    // =--> ServerHomeRoute".
    if (previous) text += nameOf(*previous) + QLatin1Char(' ');
    return text + arrow + QLatin1Char(' ') + nameOf(route);
}
} // namespace

QString AppObserver::pushLine(const AppRoute& route, const AppRoute* previous)
{
    return line(QStringLiteral("=-->"), route, previous);
}

QString AppObserver::popLine(const AppRoute& route, const AppRoute* previous)
{
    // For a pop, previous is the route now on top, so "✓ ServerHomeRoute <--= ClientModuleRoute"
    // puts the popped route on the right.
    return line(QStringLiteral("<--="), route, previous);
}

void AppObserver::didPush(const AppRoute& route, const AppRoute* previous)
{
    qCDebug(navigationLog).noquote() << pushLine(route, previous);
}

void AppObserver::didPop(const AppRoute& route, const AppRoute* previous)
{
    qCDebug(navigationLog).noquote() << popLine(route, previous);
}

} // namespace lumora
