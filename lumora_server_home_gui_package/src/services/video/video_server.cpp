/*
 * Gets a free port from a QTcpServer probe, starts the proxy on it through ScriptService, polls
 * /proc until the child listens there, then hands out the link and restarts the same process
 * object after unrequested exits. A generation counter, bumped by stop(), start1() and giving up,
 * lets each waiting coroutine and queued slot see it was overtaken, and the weak copy of _alive
 * lets them see that the object is gone. Instances being ended are parked under _endingProxies
 * until they finish or are killed.
 */
#include "services/video/video_server.hpp"

#include <stdexcept>

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTimer>
#include <QCoro/QCoroTimer>

#include "services/video/listening_sockets.hpp"
#include "utils/logger.hpp"

namespace lumora {

namespace {

// An instance that ignores the terminate request is killed after this long.
constexpr int killAfterMs = 5000;
// The pause between /proc checks: at most about 500 checks fit in listenTimeout.
constexpr std::chrono::milliseconds listenPoll{10};

void watchExit(QProcess* process)
{
    QObject::connect(process, &QProcess::finished, process, [](int code, QProcess::ExitStatus status) {
        // An instance ended by a signal reports the signal's number, negated.
        const int reported = status == QProcess::CrashExit ? -code : code;
        // For example, a CrashExit with code 15 logs "Script failed - Code: -15".
        if (reported == 0)
            logger.i("Script executed successfully");
        else
            logger.i("Script failed - Code: " + std::to_string(reported));
    });
}

} // namespace

VideoServer::VideoServer(std::shared_ptr<ScriptService> scriptService) : _scriptService(std::move(scriptService)) {}

VideoServer::~VideoServer()
{
    // Ends every instance before its process object goes; one that does not end in time is killed.
    _endProxy(std::move(_proxyInstance));
    // The served instance, parked here by _endProxy when it was still running, is among these;
    // each one blocks for up to a second, or two when it has to be killed.
    for (QProcess* ending : _endingProxies.findChildren<QProcess*>()) {
        if (!ending->waitForFinished(1000)) {
            ending->kill();
            ending->waitForFinished(1000);
        }
    }
}

std::optional<std::int64_t> VideoServer::proxyProcessId() const
{
    // The process object is reused by restarts, so while one runs its state or id would be that of
    // an instance not yet serving.
    if (!_proxyInstance || _restarting || _proxyInstance->state() != QProcess::Running) return std::nullopt;
    return _proxyInstance->processId();
}

QCoro::Task<void> VideoServer::start1(std::string folder, std::string host, std::string identifier, LinkCallback onLink)
{
    if (_portProbe) stop();

    auto probe = std::make_unique<QTcpServer>();
    const QHostAddress address(QString::fromStdString(host));
    // QHostAddress does not resolve names, so host must be a literal address; port 0 lets the
    // system choose a free one.
    if (address.isNull() || !probe->listen(address, 0))
        throw std::runtime_error("Cannot find a free port on " + host + ": " + probe->errorString().toStdString());
    const quint16 port = probe->serverPort();
    _portProbe = std::move(probe);

    _videoLink = "http://" + host + ":" + std::to_string(port) + "/" + identifier + "/video/";
    const std::string link = _videoLink;
    // Closes the probe so the proxy can bind the port, ends any earlier instance and bumps the
    // generation, so an earlier start1() still waiting gives up.
    stop();
    // Taken after stop()'s bump; any later stop(), start1() or give-up makes it differ.
    const std::uint64_t generation = ++_generation;
    const std::weak_ptr<const bool> alive = _alive;

    const QStringList arguments = {
        "-port=" + QString::number(port),
        "-videoPath=" + QString::fromStdString(folder) + "/",
        "-videoLocation=/" + QString::fromStdString(identifier) + "/video/",
    };
    std::unique_ptr<QProcess> process = co_await _scriptService->runBuild(arguments);
    watchExit(process.get());

    // A link handed out before the proxy listens would have its first requests refused.
    const Readiness readiness = co_await _untilListening(process.get(), port, generation);
    // With the object gone no member may be touched; the local process is destroyed with the
    // coroutine frame.
    if (alive.expired()) co_return;
    if (readiness == Readiness::abandoned) {
        logger.w("Video server (" + link + ") was stopped while it started.");
        _endProxy(std::move(process));
        co_return;
    }
    if (readiness == Readiness::failed) {
        _endProxy(std::move(process));
        throw std::runtime_error("The video proxy did not start listening on port " + std::to_string(port) + ".");
    }
    // Kept only once listening, so proxyProcessId() stays empty before then; the failure count
    // starts over for each start.
    _proxyInstance = std::move(process);
    _port = port;
    _failures.clear();
    _supervise(_proxyInstance.get(), generation);
    onLink(link);
}

void VideoServer::stop()
{
    // Makes _untilListening and the finished slot of the instance being ended treat it as
    // overtaken.
    ++_generation;
    _restarting = false;
    if (_portProbe) {
        _portProbe->close();
        _portProbe.reset();
    }
    _endProxy(std::move(_proxyInstance));
    logger.i("Video server (" + _videoLink + ") stopped.");
}

QCoro::Task<VideoServer::Readiness> VideoServer::_untilListening(QProcess* process, quint16 port,
                                                                 std::uint64_t generation)
{
    const std::weak_ptr<const bool> alive = _alive;
    const QDeadlineTimer deadline(listenTimeout);
    for (;;) {
        // Once overtaken, the process may be gone: it is not looked at again.
        if (alive.expired() || generation != _generation) co_return Readiness::abandoned;
        // A process still Starting has no process id worth looking up, so it is only waited on.
        if (process->state() == QProcess::NotRunning) co_return Readiness::failed;
        if (process->state() == QProcess::Running && ListeningSockets::heldBy(process->processId(), port))
            co_return Readiness::listening;
        if (deadline.hasExpired()) co_return Readiness::failed;
        co_await QCoro::sleepFor(listenPoll);
    }
}

void VideoServer::_supervise(QProcess* process, std::uint64_t generation)
{
    QObject::connect(
        process, &QProcess::finished, &_supervisor, [this, process, generation](int, QProcess::ExitStatus) {
            // Ignores exits during a restart, after a stop or later start, and of instances other
            // than the served one.
            if (_restarting || generation != _generation || process != _proxyInstance.get()) return;
            _restarting = true;
            logger.w("The video proxy (" + _videoLink + ") ended without being asked to; restarting it on port "
                     + std::to_string(_port) + ".");
            // Restarted from the event loop rather than from inside the process's own signal.
            QTimer::singleShot(0, &_supervisor, [this, generation] { _restartTask.emplace(_restart(generation)); });
        });
}

QCoro::Task<void> VideoServer::_restart(std::uint64_t generation)
{
    const std::weak_ptr<const bool> alive = _alive;
    if (generation != _generation) co_return;
    // The same QProcess is started again, so the finished connection made by _supervise keeps
    // watching it once _restarting is cleared.
    QProcess* process = _proxyInstance.get();
    // The unrequested exit counts as the first failure and each failed attempt adds one: the tenth
    // within failureWindow ends the loop, so at most nine restarts are tried.
    while (_noteFailure()) {
        try {
            _scriptService->restart(*process);
        } catch (const std::exception& error) {
            logger.w("Cannot restart the video proxy: " + std::string(error.what()));
            // The next _noteFailure() call counts this attempt.
            continue;
        }
        const Readiness readiness = co_await _untilListening(process, _port, generation);
        if (readiness == Readiness::abandoned) co_return;
        if (readiness == Readiness::listening) {
            _restarting = false;
            logger.i("Video proxy restarted on port " + std::to_string(_port)
                     + " with PID: " + std::to_string(process->processId()));
            co_return;
        }
        logger.w("The restarted video proxy did not listen on port " + std::to_string(_port) + ".");
        // The object can be started again only once it is NotRunning.
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            // Reaped from the event loop, which goes on meanwhile; once overtaken, the process
            // may be gone and is not looked at again.
            while (process->state() != QProcess::NotRunning) {
                co_await QCoro::sleepFor(listenPoll);
                if (alive.expired() || generation != _generation) co_return;
            }
        }
    }
    _giveUp();
}

bool VideoServer::_noteFailure()
{
    const auto now = std::chrono::steady_clock::now();
    _failures.push_back(now);
    while (now - _failures.front() > failureWindow) _failures.pop_front();
    return static_cast<int>(_failures.size()) < failureLimit;
}

void VideoServer::_giveUp()
{
    _restarting = false;
    // Makes pending restarts and slots of this instance treat it as overtaken.
    ++_generation;
    _endProxy(std::move(_proxyInstance));
    logger.e(failureText);
    if (_onFailure) _onFailure(failureText);
}

void VideoServer::_endProxy(std::unique_ptr<QProcess> process)
{
    if (!process) return;
    if (process->state() == QProcess::NotRunning) return;
    // Ownership passes to _endingProxies: finished deletes it later, and the kill timer, tied to
    // the process, goes with it.
    QProcess* ending = process.release();
    ending->setParent(&_endingProxies);
    QObject::connect(ending, &QProcess::finished, ending, &QObject::deleteLater);
    QTimer::singleShot(killAfterMs, ending, [ending] { ending->kill(); });
    ending->terminate();
}

} // namespace lumora
