// lumora_headless: serves a video folder without a window or a tray, for home servers without a
// desktop. The same engine as the desktop app, without a folder dialog; logs to standard output.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include "core/server_gui/server_cubit.hpp"
#include "engine/server_engine.hpp"
#include "hive/hive.hpp"
#include "hive/hive_manager.hpp"
#include "utils/exit_signals.hpp"
#include "utils/logger.hpp"
#include "utils/open_file_limit.hpp"

namespace {

constexpr const char* kUsage =
    "Usage: lumora_headless [--folder DIR] [--state-dir DIR] [--web-port N] [--no-dlna]\n"
    "\n"
    "Serves a folder of videos on the local network without a window: announces the server\n"
    "(DNS-SD, _http._tcp), accepts the client apps' WebSocket connections and streams the files\n"
    "through proxy_vorn.\n"
    "\n"
    "  --folder DIR     serve DIR: pick it and start serving. Without it the stored state\n"
    "                   decides: a server that was running at the last exit resumes serving.\n"
    "  --state-dir DIR  keep the stored state (folder, running flag) in DIR. By default the\n"
    "                   runner has a store of its own, apart from the desktop app's.\n"
    "  --web-port N     serve the web player on port N (default 8470). When N is taken the\n"
    "                   next few ports are tried, then any free port; 0 takes any free port.\n"
    "  --no-dlna        no TV media server (UPnP AV / DLNA): nothing listens on port 1900.\n"
    "  --help           show this text.\n"
    "\n"
    "SIGINT or SIGTERM withdraws the announcement, closes the client connections and ends the\n"
    "proxy without rewriting the stored state, so the next start resumes serving.\n"
    "Log lines go to standard output.\n";

struct Options {
    std::optional<std::string> folder;
    std::optional<std::string> stateDir;
    std::optional<std::string> webPort;
    bool dlna = true;
};

std::optional<quint16> webPortOf(const std::string& text)
{
    bool ok = false;
    const uint port = QString::fromStdString(text).toUInt(&ok);
    if (!ok || port > 65535) return std::nullopt;
    return quint16(port);
}

// Fills `options`; returns the exit status to end with, or nothing to go on.
std::optional<int> parse(const QStringList& arguments, Options& options)
{
    const auto usageError = [](const std::string& text) {
        std::fprintf(stderr, "lumora_headless: %s\n\n%s", text.c_str(), kUsage);
        return 2;
    };
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == u"--help" || argument == u"-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument == u"--no-dlna") {
            options.dlna = false;
            continue;
        }
        // "--name=value" or "--name value".
        const QString name = argument.section(u'=', 0, 0);
        std::optional<std::string>* target = name == u"--folder"      ? &options.folder
                                             : name == u"--state-dir" ? &options.stateDir
                                             : name == u"--web-port"  ? &options.webPort
                                                                      : nullptr;
        if (!target) return usageError("unknown option " + argument.toStdString());
        if (argument.contains(u'='))
            *target = argument.section(u'=', 1).toStdString();
        else if (i + 1 < arguments.size())
            *target = arguments[++i].toStdString();
        else
            return usageError(name.toStdString()
                              + (target == &options.webPort ? " is missing its port" : " is missing its folder"));
    }
    if (options.webPort && !webPortOf(*options.webPort))
        return usageError("--web-port takes a port number from 0 to 65535, not " + *options.webPort);
    if (options.folder) {
        const QFileInfo folder(QString::fromStdString(*options.folder));
        if (!folder.isDir()) {
            std::fprintf(stderr, "lumora_headless: the folder %s does not exist or is not a folder\n",
                         options.folder->c_str());
            return 1;
        }
        options.folder = folder.absoluteFilePath().toStdString();
    }
    return std::nullopt;
}

QCoro::Task<void> openStore(std::optional<std::string> stateDir)
{
    try {
        co_await lumora::HiveManager::initDB();
        if (stateDir) {
            QDir().mkpath(QString::fromStdString(*stateDir));
            lumora::Hive::init(*stateDir);
        }
        lumora::logger.i("Store home: " + lumora::Hive::home());
    } catch (const std::exception& error) {
        // Without a store the runner behaves as on a first start.
        lumora::logger.e("Cannot open the store", error);
    }
}

// Resumes from the store, then picks and serves the folder given; nothing more once asked to end.
QCoro::Task<void> run(lumora::ServerCubit& cubit, Options options, const bool& stopping)
{
    co_await openStore(options.stateDir);
    const auto showError = [](const std::string& text) { lumora::logger.e(text); };
    co_await cubit.init(showError);
    if (!options.folder || stopping) co_return;
    co_await cubit.pickVideoDirectory(options.folder);
    if (!stopping && !cubit.state().serverRunning()) co_await cubit.start(showError);
}

// How long the runner lets a start under way finish before it stops serving, and then lets it
// give up (a proxy it was starting is ended), rather than ending with the start suspended.
constexpr std::chrono::milliseconds kStartSettlesWithin{5000};
constexpr std::chrono::milliseconds kStartPoll{10};

QCoro::Task<void> settled(const QCoro::Task<void>* running)
{
    const QDeadlineTimer deadline(kStartSettlesWithin);
    while (running && !running->isReady() && !deadline.hasExpired()) co_await QCoro::sleepFor(kStartPoll);
}

QCoro::Task<void> shutdown(lumora::ServerCubit& cubit, const QCoro::Task<void>* running)
{
    lumora::logger.i("Shutting down: the stored state is kept, the next start resumes serving");
    // A start under way is let finish first, so nothing it would start comes after the stop.
    co_await settled(running);
    try {
        co_await cubit.shutdown();
    } catch (const std::exception& error) {
        lumora::logger.e("Shutdown failed", error);
    }
    co_await settled(running);
    if (running && !running->isReady()) lumora::logger.w("The start under way did not give up in time; ending anyway");
    QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Its own name gives the runner its own data folder, apart from the desktop app's store.
    QCoreApplication::setApplicationName(QStringLiteral("lumora_headless"));

    Options options;
    if (auto status = parse(QCoreApplication::arguments(), options)) return *status;

    lumora::raiseOpenFileLimit();
    // A signal is handled on the event loop, so the controller exists by then.
    lumora::ServerCubit* serving = nullptr;
    const QCoro::Task<void>* running = nullptr;
    bool stopping = false;
    const lumora::ExitSignals exitSignals(
        [&](int) {
            if (stopping || !serving) return;
            stopping = true;
            shutdown(*serving, running);
        },
        {SIGINT, SIGTERM});
    if (!exitSignals.installed()) return 1;

    lumora::ServerEngine::Parts parts;
    if (options.webPort) parts.webPort = webPortOf(*options.webPort);
    parts.tvServerEnabled = options.dlna;
    lumora::ServerEngine engine(std::move(parts));
    lumora::ServerCubit& cubit = engine.controller();

    serving = &cubit;
    const QCoro::Task<void> starting = run(cubit, options, stopping);
    running = &starting;
    return app.exec();
}
