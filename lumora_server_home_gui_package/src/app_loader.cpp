/*
 * Drives start-up for the QML window: load() starts the _simulateLoading coroutine, which first
 * settles whether this is the only running copy, then yields one event-loop turn and sets up
 * logging, the dependency registry, the local store and the desktop services in order. When it
 * ends, _finish() builds the root application if the router got registered, keeps any failure text
 * and emits loadedChanged, which refreshes the loaded, home and failure properties together. A
 * later copy never makes the QML engine; it asks the first copy to come forward and queues an
 * exit.
 */
#include "app_loader.hpp"

#include <cstring>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>
#include <QCoro/QCoroTimer>

#include "di/configure_common_dependencies.hpp"
#include "di/configure_server_dependencies.hpp"
#include "di/locator_server.hpp"
#include "hive/hive_manager.hpp"
#include "routes/router.hpp"
#include "server_home_gui.hpp"
#include "services/desktop/hidden_window_release.hpp"
#include "services/desktop/launch_at_startup_service.hpp"
#include "services/desktop/package_info.hpp"
#include "services/desktop/single_instance_service.hpp"
#include "services/desktop/system_tray_service.hpp"
#include "services/desktop/window_manager.hpp"
#include "services/desktop/window_manager_service.hpp"
#include "ui/pages/server_home_page/server_home_views.hpp"
#include "utils/logger.hpp"

namespace lumora {

AppLoader::AppLoader(QObject* parent) : QObject(parent) {}

AppLoader::~AppLoader()
{
    // The window manager drops its window first, before the engine owning that window is
    // destroyed.
    WindowManager::instance().setWindow(nullptr);
    _engine.reset();
}

void AppLoader::configureApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Lumora"));
    QCoreApplication::setApplicationName(QStringLiteral("LumoraServer"));
    QGuiApplication::setDesktopFileName(PackageInfo::desktopEntryName());
}

void AppLoader::exitOnSignal(int signal)
{
    // sigabbrev_np gives the name without the SIG prefix, or null for an unknown number, so
    // SIGTERM logs as "SIGTERM received" and an unknown 99 as "Signal 99 received".
    const char* name = sigabbrev_np(signal);
    logger.i((name ? "SIG" + std::string(name) : "Signal " + std::to_string(signal)) + " received: exiting.");
    WindowManager::instance().destroy();
}

QObject* AppLoader::home() const
{
    return _home.get();
}

void AppLoader::load()
{
    // The sequence runs up to its first wait before this returns, so a later copy is known here.
    _sequence = _simulateLoading();
    // _secondCopy is set inside _checkAppRunningInstance before its first wait, so a later copy
    // makes no engine and no window.
    if (_secondCopy) return;
    _engine = std::make_unique<QQmlApplicationEngine>();
    ServerHomeViews::setUp(*_engine);
    // The QML root reads loaded, home and failure through this loader property.
    _engine->setInitialProperties({{QStringLiteral("loader"), QVariant::fromValue(static_cast<QObject*>(this))}});
    _engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Lumora/ServerHome/AppWindow.qml")));
    const auto roots = _engine->rootObjects();
    // Null when the QML failed to load or its root is not a window; the window manager then gets
    // null.
    auto* window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.constFirst());
    if (window) new HiddenWindowRelease(*window);
    WindowManager::instance().setWindow(window);
}

QCoro::Task<bool> AppLoader::_checkAppRunningInstance()
{
    // Set up here, before the focus handler below that shows the window is installed.
    WindowManager::instance().ensureInitialized();
    _singleInstance = std::make_unique<SingleInstanceService>(SingleInstanceService::defaultFolder());
    if (_singleInstance->isFirstInstance()) {
        _singleInstance->setFocusHandler([] {
            WindowManager::instance().show();
            // An empty optional means focusing succeeded.
            return std::optional<QString>();
        });
        co_return true;
    }
    _secondCopy = true;
    // A failure to reach the first copy is only logged; this copy exits either way.
    const std::optional<QString> failure = co_await _singleInstance->focusRunningInstance();
    if (failure) logger.e(QStringLiteral("Error focusing running instance: ") + *failure);
    // Queued, so it ends the event loop even when it has not started yet.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    co_return false;
}

void AppLoader::_configureFileOutput()
{
    try {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        // An empty location becomes an exception so the catch below logs it like any other
        // failure; start-up goes on without a log file.
        if (cache.isEmpty()) throw std::runtime_error("The application has no cache folder");
        const QString path = cache + QStringLiteral("/app_logs.txt");
        logger.i(QStringLiteral("logFilePath: ") + path);
        // The folder must exist before the logger opens a file inside it.
        QDir().mkpath(cache);
        logger.configureFileOutput(path.toStdString());
    } catch (...) {
        logger.e(textOf(std::current_exception()));
    }
}

QCoro::Task<void> AppLoader::_simulateLoading()
{
    try {
        // A later copy returns here and skips _finish, so it never emits loadedChanged.
        if (!co_await _checkAppRunningInstance()) co_return;
        // One turn of the event loop, so the splash screen is on screen during the steps below.
        QTimer turn;
        turn.setSingleShot(true);
        turn.start(0);
        co_await turn;
        _configureFileOutput();
        co_await configureCommonDependencies();
        co_await configureServerDependencies();
        co_await HiveManager::initDB();
        WindowManager::instance().ensureInitialized();
        co_await SystemTrayService::init();
        WindowManagerService::init();
        co_await LaunchAtStartupService::init();
    } catch (...) {
        // The remaining steps are skipped; the root application is shown all the same.
        logger.e("Start-up stopped early", std::current_exception());
        // The failure text is kept only when the router is missing; once it is registered, a later
        // failure still leaves a working root application.
        if (!locatorServer.isRegistered<AppRouter>())
            _failure = QString::fromStdString(textOf(std::current_exception()));
    }
    _finish();
}

void AppLoader::_finish()
{
    // Without a registered router, home stays null and failure holds the reason recorded during
    // start-up.
    if (locatorServer.isRegistered<AppRouter>()) {
        try {
            _home = std::make_unique<ServerHomeGui>(locatorServer.get<AppRouter>());
            // Exiting through the window manager runs the root application's shutdown, reached
            // through the pointer _home owns.
            WindowManager::instance().setExitWork([home = _home.get()] { return home->shutdown(); });
        } catch (...) {
            _failure = QString::fromStdString(textOf(std::current_exception()));
            logger.e("Cannot show the application", std::current_exception());
        }
    }
    // Reached on every path of the first copy, so loaded turns true even when home is null.
    _loaded = true;
    Q_EMIT loadedChanged();
}

} // namespace lumora
