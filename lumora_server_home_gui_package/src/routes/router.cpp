/*
 * Keeps a stack of copied routes and a list of observer pointers it does not own. pushPath finds a
 * path in the fixed table and pushes that route; pop removes the top. After either, every observer
 * is called and then currentRouteChanged is emitted. currentPage and currentPath read the top of
 * the stack.
 */
#include "routes/router.hpp"

#include <algorithm>
#include <stdexcept>

namespace lumora {

AppRouter::AppRouter(std::vector<AppRoute> routes, QObject* parent) : QObject(parent), _routes(std::move(routes)) {}

void AppRouter::addObserver(NavigatorObserver* observer)
{
    // An observer added twice keeps a single entry, so it hears each change once.
    if (std::find(_observers.begin(), _observers.end(), observer) == _observers.end()) _observers.push_back(observer);
}

void AppRouter::removeObserver(NavigatorObserver* observer)
{
    std::erase(_observers, observer);
}

void AppRouter::start()
{
    // Pushes only when the stack is empty, so calling start again does nothing.
    if (_stack.empty()) pushPath(QStringLiteral("/"));
}

void AppRouter::pushPath(const QString& path)
{
    // Paths compare exactly, and the first matching route in the table wins.
    const auto found = std::find_if(_routes.begin(), _routes.end(), [&](const AppRoute& r) { return r.path == path; });
    if (found == _routes.end()) throw std::invalid_argument("No route for the path " + path.toStdString());
    _push(*found);
}

void AppRouter::_push(const AppRoute& route)
{
    _stack.push_back(route);
    // previous points into the stack and stays valid only until the stack changes.
    const AppRoute* previous = _stack.size() > 1 ? &_stack[_stack.size() - 2] : nullptr;
    // Observers are called from a copy of the list, so an observer that adds or removes observers
    // during the call does not disturb the loop.
    const auto observers = _observers;
    for (NavigatorObserver* observer : observers) observer->didPush(_stack.back(), previous);
    Q_EMIT currentRouteChanged();
}

bool AppRouter::pop()
{
    // Popping an empty stack returns false and notifies no one.
    if (_stack.empty()) return false;
    // The route is copied before pop_back because the observers receive it after it has left the
    // stack.
    const AppRoute popped = _stack.back();
    _stack.pop_back();
    const AppRoute* previous = _stack.empty() ? nullptr : &_stack.back();
    const auto observers = _observers;
    for (NavigatorObserver* observer : observers) observer->didPop(popped, previous);
    Q_EMIT currentRouteChanged();
    return true;
}

QUrl AppRouter::currentPage() const
{
    return _stack.empty() ? QUrl() : _stack.back().page;
}

QString AppRouter::currentPath() const
{
    return _stack.empty() ? QString() : _stack.back().path;
}

} // namespace lumora
