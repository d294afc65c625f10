#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>

class QQmlApplicationEngine;

namespace lumora {

class ServerHomeGui;
class SingleInstanceService;

// Starts the application: puts the splash screen on screen at once, runs the start-up sequence
// (single copy, log file, registry, local store, window, tray, close behaviour, launch at login)
// and then shows the root application in its place.
class AppLoader : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(QObject* home READ home NOTIFY loadedChanged)
    Q_PROPERTY(QString failure READ failure NOTIFY loadedChanged)

public:
    explicit AppLoader(QObject* parent = nullptr);
    ~AppLoader() override;

    // The application's names, which also name its folders (cache, data, settings). Call once,
    // right after the application object is made.
    static void configureApplication();

    // What SIGTERM, SIGINT and SIGHUP do: what "Exit" in the tray menu does. Serving ends without
    // recording a stop (the announcement is withdrawn, sessions close, the proxy ends) and the
    // application quits with status 0; the next start serves again.
    static void exitOnSignal(int signal);

    // Starts the sequence and, in the first copy, shows the window with the splash screen. In a
    // later copy it brings the first copy's window to the front and ends the event loop with 0.
    void load();

    // Whether the sequence has ended (with success or not).
    bool loaded() const { return _loaded; }
    // The root application, once the sequence has ended with the registry complete.
    QObject* home() const;
    // Why the root application could not be built, when it could not.
    const QString& failure() const { return _failure; }

Q_SIGNALS:
    void loadedChanged();

private:
    QCoro::Task<void> _simulateLoading();
    // Whether this is the first copy; in a later copy, asks the first to come to the front.
    QCoro::Task<bool> _checkAppRunningInstance();
    static void _configureFileOutput();
    void _finish();

    std::unique_ptr<SingleInstanceService> _singleInstance;
    std::optional<QCoro::Task<void>> _sequence;
    std::unique_ptr<ServerHomeGui> _home;
    // Last, so the views go before the root application they show.
    std::unique_ptr<QQmlApplicationEngine> _engine;
    bool _secondCopy = false;
    bool _loaded = false;
    QString _failure;
};

} // namespace lumora
