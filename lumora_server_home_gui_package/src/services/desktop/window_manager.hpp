#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWindow>

namespace lumora {

// Told of attempts to close the main window while closing is prevented.
class WindowListener {
public:
    virtual ~WindowListener() = default;
    virtual void onWindowClose() {}
};

// The window-management facility: the application's one main window, shown, hidden or
// destroyed on request, with closing optionally prevented and reported to listeners instead.
class WindowManager : public QObject {
    Q_OBJECT

public:
    static WindowManager& instance();

    // The start-up sequence's step that readies the facility. With Qt there is nothing to ready:
    // the facility works on whatever window setWindow() gives it.
    void ensureInitialized() {}

    // The main window. A show() asked for before it exists is applied when it comes.
    void setWindow(QWindow* window);
    QWindow* window() const { return _window; }

    void setPreventClose(bool prevent) { _preventClose = prevent; }
    void addListener(WindowListener* listener);

    // Restores a minimised window, shows it and brings it forward.
    void show();
    void hide();
    // Destroys the window, which ends the application once the exit work (if any) is done.
    void destroy();
    // Work to finish before the application ends through destroy().
    void setExitWork(std::function<QCoro::Task<void>()> work) { _exitWork = std::move(work); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowManager() = default;

    bool _preventClose = false;
    bool _showRequested = false;
    QPointer<QWindow> _window;
    QList<WindowListener*> _listeners;
    std::function<QCoro::Task<void>()> _exitWork;
    std::optional<QCoro::Task<void>> _exiting;
};

} // namespace lumora
