/*
 * Keeps one main window, applies a show() asked for before the window exists, and turns close
 * events into listener calls while closing is prevented. destroy() tears down the native window,
 * runs the exit work in a coroutine held in _exiting, and quits once it ends, even if it threw.
 */
#include "services/desktop/window_manager.hpp"

#include <QCoreApplication>
#include <QEvent>

#include "utils/logger.hpp"

namespace lumora {

WindowManager& WindowManager::instance()
{
    // Never deleted, so it outlives the window and the exit coroutine.
    static auto* manager = new WindowManager;
    return *manager;
}

void WindowManager::setWindow(QWindow* window)
{
    // The old window stops being filtered before the new one is taken.
    if (_window) _window->removeEventFilter(this);
    _window = window;
    if (!_window) return;
    _window->installEventFilter(this);
    if (_showRequested) show();
}

void WindowManager::addListener(WindowListener* listener)
{
    if (!_listeners.contains(listener)) _listeners.append(listener);
}

void WindowManager::show()
{
    if (!_window) {
        _showRequested = true;
        return;
    }
    _showRequested = false;
    if (_window->windowStates() & Qt::WindowMinimized)
        _window->setWindowStates(_window->windowStates() & ~Qt::WindowMinimized);
    _window->show();
    _window->raise();
    _window->requestActivate();
}

void WindowManager::hide()
{
    _showRequested = false;
    if (_window) _window->hide();
}

void WindowManager::destroy()
{
    // Once exit has started, further calls do nothing.
    if (_exiting) return;
    if (_window) {
        _window->removeEventFilter(this);
        _window->destroy();
    }
    _exiting = [](std::function<QCoro::Task<void>()> work) -> QCoro::Task<void> {
        try {
            if (work) co_await work();
        } catch (...) {
            logger.e("Error before exit", std::current_exception());
        }
        QCoreApplication::quit();
    }(_exitWork);
}

bool WindowManager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _window && event->type() == QEvent::Close && _preventClose) {
        event->ignore();
        // A copy is iterated, so listeners added during a call do not run in this pass.
        const auto listeners = _listeners;
        for (WindowListener* listener : listeners)
            if (_listeners.contains(listener)) listener->onWindowClose();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace lumora
