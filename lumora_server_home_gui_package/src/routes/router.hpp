#pragma once

#include <optional>
#include <vector>

#include <QObject>
#include <QUrl>

#include "routes/app_route.hpp"

namespace lumora {

// Told when a route is pushed onto or popped off the navigation stack.
class NavigatorObserver {
public:
    virtual ~NavigatorObserver() = default;
    // `previous` is the route below the pushed one, if any.
    virtual void didPush(const AppRoute& route, const AppRoute* previous) = 0;
    // `previous` is the route uncovered by the pop, if any.
    virtual void didPop(const AppRoute& route, const AppRoute* previous) = 0;
};

// The application's navigation: a table of named routes and the stack of routes on screen. The
// root view shows the page of the top route (`currentPage`).
class AppRouter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl currentPage READ currentPage NOTIFY currentRouteChanged)
    Q_PROPERTY(QString currentPath READ currentPath NOTIFY currentRouteChanged)

public:
    static inline const QString serverHomeRoute = QStringLiteral("ServerHomeRoute");
    static inline const QString clientModuleRoute = QStringLiteral("ClientModuleRoute");

    // The routes in table order; the one with the path "/" is the initial route.
    explicit AppRouter(std::vector<AppRoute> routes, QObject* parent = nullptr);

    const std::vector<AppRoute>& stack() const { return _stack; }

    // Observers are not owned; one stays attached until removed.
    void addObserver(NavigatorObserver* observer);
    void removeObserver(NavigatorObserver* observer);

    // Navigates to the initial route when nothing is on the stack yet.
    void start();
    // Pushes the route with this path. Fails (std::invalid_argument) for an unknown path.
    Q_INVOKABLE void pushPath(const QString& path);
    // Pops the top route; false when nothing is left to pop.
    Q_INVOKABLE bool pop();

    QUrl currentPage() const;
    QString currentPath() const;

Q_SIGNALS:
    void currentRouteChanged();

private:
    void _push(const AppRoute& route);

    std::vector<AppRoute> _routes;
    std::vector<AppRoute> _stack;
    std::vector<NavigatorObserver*> _observers;
};

} // namespace lumora
