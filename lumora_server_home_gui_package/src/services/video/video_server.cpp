#include "services/video/video_server.hpp"

#include <stdexcept>

#include <QHostAddress>
#include <QTimer>

#include "utils/logger.hpp"

namespace lumora {

namespace {

// An instance that ignores the terminate request is killed after this long.
constexpr int killAfterMs = 5000;

void watchExit(QProcess* process)
{
    QObject::connect(process, &QProcess::finished, process, [](int code, QProcess::ExitStatus status) {
        // An instance ended by a signal reports the signal's number, negated.
        const int reported = status == QProcess::CrashExit ? -code : code;
        if (reported == 0) logger.i("Script executed successfully");
        else logger.i("Script failed - Code: " + std::to_string(reported));
    });
}

} // namespace

VideoServer::VideoServer(std::shared_ptr<ScriptService> scriptService) : _scriptService(std::move(scriptService)) {}

VideoServer::~VideoServer()
{
    // Ends every instance before its process object goes; one that does not end in time is killed.
    _endProxy(std::move(_proxyInstance));
    for (QProcess* ending : _endingProxies.findChildren<QProcess*>()) {
        if (!ending->waitForFinished(1000)) {
            ending->kill();
            ending->waitForFinished(1000);
        }
    }
}

std::optional<std::int64_t> VideoServer::proxyProcessId() const
{
    if (!_proxyInstance || _proxyInstance->state() == QProcess::NotRunning) return std::nullopt;
    return _proxyInstance->processId();
}

QCoro::Task<void> VideoServer::start1(std::string folder, std::string host, std::string identifier, LinkCallback onLink)
{
    if (_portProbe) stop();

    auto probe = std::make_unique<QTcpServer>();
    const QHostAddress address(QString::fromStdString(host));
    if (address.isNull() || !probe->listen(address, 0))
        throw std::runtime_error("Cannot find a free port on " + host + ": " + probe->errorString().toStdString());
    const quint16 port = probe->serverPort();
    _portProbe = std::move(probe);

    _videoLink = "http://" + host + ":" + std::to_string(port) + "/" + identifier + "/video/";
    const std::string link = _videoLink;
    stop();
    const std::uint64_t generation = ++_generation;

    const QStringList arguments = {
        "-port=" + QString::number(port),
        "-videoPath=" + QString::fromStdString(folder) + "/",
        "-videoLocation=/" + QString::fromStdString(identifier) + "/video/",
    };
    std::unique_ptr<QProcess> process = co_await _scriptService->runBuild(arguments);
    watchExit(process.get());

    if (generation != _generation) {
        logger.w("Video server (" + link + ") was stopped while it started.");
        _endProxy(std::move(process));
        co_return;
    }
    _proxyInstance = std::move(process);
    onLink(link);
}

void VideoServer::stop()
{
    ++_generation;
    if (_portProbe) {
        _portProbe->close();
        _portProbe.reset();
    }
    _endProxy(std::move(_proxyInstance));
    logger.i("Video server (" + _videoLink + ") stopped.");
}

void VideoServer::_endProxy(std::unique_ptr<QProcess> process)
{
    if (!process) return;
    if (process->state() == QProcess::NotRunning) return;
    QProcess* ending = process.release();
    ending->setParent(&_endingProxies);
    QObject::connect(ending, &QProcess::finished, ending, &QObject::deleteLater);
    QTimer::singleShot(killAfterMs, ending, [ending] { ending->kill(); });
    ending->terminate();
}

} // namespace lumora
