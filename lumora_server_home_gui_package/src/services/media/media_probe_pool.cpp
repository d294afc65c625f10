/*
 * Keeps a fixed number of worker slots, each owning at most one helper child process that speaks
 * newline-ended JSON: queued jobs go to idle, ready workers through _dispatch, each request is one
 * line on the helper's input, and each output line is matched back to that worker's single job. A
 * worker's deadline timer serves two ends, first bounding the helper's start-up until its ready
 * line, then each job's time limit. Timeouts, exits, unparsable or mismatched answers and
 * oversized output end the helper through _finish or _retire, so the next dispatch starts a fresh
 * one. A helper that cannot start fails every queued job as unavailable, and a single-shot idle
 * timer retires idle helpers once nothing is queued or running.
 */
#include "services/media/media_probe_pool.hpp"

#include <algorithm>

#include <QProcess>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include "services/child_process/carried_program.hpp"
#include "services/child_process/child_process_policy.hpp"
#include "utils/log_text.hpp"
#include "utils/logger.hpp"

namespace lumora {

namespace {

const char* const helperName = "lumora_media_probe";
// Below everything the user does: the helpers only fill in pictures and lengths.
constexpr int kHelperNiceness = 10;
// A file to read, a picture to write, the libraries it loads.
constexpr int kHelperOpenFiles = 64;
// A line longer than this is no answer of the helper's.
constexpr qsizetype kMaxAnswerSize = 1 << 20;
// A helper that has not said it is ready by then is taken for one that cannot start.
constexpr std::chrono::seconds kStartupLimit{30};

} // namespace

int defaultMediaHelpers()
{
    // Clamped so a machine whose core count is unknown still gets one helper and a large one at
    // most four: 16 cores give 4, 2 give 2.
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

QString MediaProbePool::helperProgram()
{
    // A non-empty environment value wins; otherwise unpacking the carried helper may throw, which
    // _startHelper catches.
    QString chosen = qEnvironmentVariable(kProgramVariable);
    if (!chosen.isEmpty()) return chosen;
    return CarriedProgram(helperName).unpack();
}

MediaProbePool::MediaProbePool(Options options, Callback callback)
    : _options(std::move(options)), _callback(std::move(callback)), _idle(new QTimer(this))
{
    // A count of zero or less becomes one, so warm() can always use the front worker.
    _options.workers = std::max(1, _options.workers);
    for (int i = 0; i < _options.workers; ++i) _workers.push_back(std::make_unique<Worker>());
    _idle->setSingleShot(true);
    // Only workers without a job are retired; the timer is armed by _scheduleIdleEnd when the
    // queue is empty and no worker is busy.
    connect(_idle, &QTimer::timeout, this, [this] {
        for (auto& worker : _workers)
            if (!worker->job) _retire(*worker);
    });
}

MediaProbePool::~MediaProbePool()
{
    // The deadline timers and processes were created with this object as parent, so Qt deletes
    // them with it; only the helpers are ended here.
    for (auto& worker : _workers) {
        ChildProcessPolicy::end(worker->process);
        worker->process = nullptr;
    }
}

std::size_t MediaProbePool::busy() const
{
    return std::size_t(
        std::count_if(_workers.begin(), _workers.end(), [](const auto& worker) { return bool(worker->job); }));
}

void MediaProbePool::submit(const std::string& path, const QString& thumbnailPath)
{
    _queue.push_back(Job{path, thumbnailPath});
    _dispatch();
}

void MediaProbePool::ask(const std::string& path, nlohmann::json fields)
{
    _queue.push_back(Job{path, {}, std::move(fields)});
    _dispatch();
}

void MediaProbePool::warm()
{
    if (std::any_of(_workers.begin(), _workers.end(), [](const auto& worker) { return worker->process != nullptr; }))
        return;
    // Only the first worker is started; arming the idle end means a warmed helper that never gets
    // work still ends.
    if (_startHelper(*_workers.front())) _scheduleIdleEnd();
}

void MediaProbePool::cancelQueued(const std::function<bool(const std::string&)>& drop)
{
    // Only jobs still queued are dropped; one already sent to a helper still reaches the callback.
    std::erase_if(_queue, [&](const Job& job) { return drop(job.path); });
    _scheduleIdleEnd();
}

void MediaProbePool::_failQueued()
{
    // Nothing can be read while no helper starts; the files stay unread, not broken.
    auto queue = std::move(_queue);
    _queue.clear();
    for (const auto& job : queue) _callback(job.path, Outcome::unavailable, nullptr);
}

void MediaProbePool::_startFailed(Worker& worker, const std::string& why)
{
    // Warned once per pool, however many helpers fail.
    if (!_warnedUnavailable) logger.w("The media helper " + _program.toStdString() + " did not start: " + why);
    _warnedUnavailable = true;
    _retire(worker);
    _failQueued();
}

void MediaProbePool::_dispatch()
{
    // At most one job per idle worker per pass. A worker started here is not ready yet, so its job
    // waits until _readAnswers sees the ready line and dispatches again.
    for (auto& worker : _workers) {
        if (_queue.empty()) break;
        if (worker->job) continue;
        // _startHelper returns false only when no program can be found, so no later worker could
        // start either; the whole queue fails.
        if (!worker->process && !_startHelper(*worker)) {
            _failQueued();
            break;
        }
        // A helper gets its first file once it has said it is ready: its start-up (loading
        // libraries on a busy machine) never counts against a file's time limit.
        if (!worker->ready) continue;
        Job job = std::move(_queue.front());
        _queue.pop_front();
        _send(*worker, std::move(job));
    }
    _scheduleIdleEnd();
}

bool MediaProbePool::_startHelper(Worker& worker)
{
    // Resolved once and cached; a throw leaves it empty, so the next start tries again.
    if (_program.isEmpty()) {
        try {
            _program = _options.program.isEmpty() ? helperProgram() : _options.program;
        } catch (const std::exception& error) {
            if (!_warnedUnavailable) logger.w("The media helper is not available: " + std::string(error.what()));
            _warnedUnavailable = true;
            return false;
        }
    }
    auto* process = new QProcess(this);
    // Never outlives the app, and yields the processor to everything else. The helper limits
    // its own address space (not under AddressSanitizer, whose shadow memory needs more).
    ChildProcessPolicy{.niceness = kHelperNiceness, .limits = {.openFiles = kHelperOpenFiles, .coreDumps = false}}
        .prepare(*process, _program, {});
    // The helper's error output is thrown away rather than collected in this process.
    process->setStandardErrorFile(QProcess::nullDevice());
    worker.process = process;
    worker.output.clear();
    // The timer is made once per worker and reused for each helper it runs; capturing the worker
    // by reference holds because each Worker lives behind a unique_ptr and never moves.
    if (!worker.deadline) {
        worker.deadline = new QTimer(this);
        worker.deadline->setSingleShot(true);
        connect(worker.deadline, &QTimer::timeout, this, [this, &worker] {
            if (!worker.ready) {
                _startFailed(worker, "it did not say it was ready in time.");
                return;
            }
            if (!worker.job) return;
            logger.w("The media helper took longer than "
                     + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(_options.timeLimit).count())
                     + " s on " + logSafe(worker.job->path) + "; it is ended and the file's details stay unknown.");
            _finish(worker, Outcome::failed, nullptr, true);
            _dispatch();
        });
    }
    // The process check ignores output from a helper this worker has already replaced.
    connect(process, &QProcess::readyReadStandardOutput, this, [this, &worker, process] {
        if (worker.process == process) _readAnswers(worker);
    });
    connect(process, &QProcess::finished, this, [this, &worker, process] { _helperEnded(worker, process); });
    // FailedToStart is handled after this signal returns, and the process is checked again there
    // in case the worker changed meanwhile.
    connect(process, &QProcess::errorOccurred, this, [this, &worker, process](QProcess::ProcessError error) {
        // A helper that cannot start emits no finished(): what it was given cannot be read now.
        if (error != QProcess::FailedToStart || worker.process != process) return;
        if (!_warnedUnavailable)
            logger.w("The media helper " + _program.toStdString()
                     + " cannot be started: " + process->errorString().toStdString());
        _warnedUnavailable = true;
        QMetaObject::invokeMethod(
            this,
            [this, &worker, process] {
                if (worker.process != process) return;
                if (worker.job)
                    _finish(worker, Outcome::unavailable, nullptr, true);
                else
                    _retire(worker);
                _failQueued();
            },
            Qt::QueuedConnection);
    });
    // The deadline first measures start-up (30 s); true is returned before the start is known to
    // succeed, and errorOccurred reports a failure later.
    ++_launches;
    worker.ready = false;
    worker.deadline->start(kStartupLimit);
    process->start(QIODevice::ReadWrite);
    return true;
}

namespace {

// The percent-encoded bytes of a path that is not UTF-8; empty for one that is.
QByteArray pathBytes(const std::string& path)
{
    // Stateless, so one path's decoding error never carries into the next. For example,
    // "/v/caf\xE9.mkv" is not UTF-8 and gives "/v/caf%E9.mkv", since '/' and unreserved characters
    // are kept.
    const QByteArray bytes = QByteArray::fromStdString(path);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    return utf8.hasError() ? bytes.toPercentEncoding("/") : QByteArray();
}

} // namespace

void MediaProbePool::_send(Worker& worker, Job job)
{
    // An ask() request is sent as given; otherwise only the thumbnail target is set. The path is
    // always added, so a "path" in fields is overwritten.
    nlohmann::json request =
        job.fields.is_object() ? job.fields : nlohmann::json{{"thumbnail", job.thumbnailPath.toStdString()}};
    request["path"] = job.path;
    // JSON text is UTF-8: a name that is not goes as its percent-encoded bytes too.
    if (const QByteArray bytes = pathBytes(job.path); !bytes.isEmpty()) request["pathBytes"] = bytes.toStdString();
    // The replace handler turns bytes that are not UTF-8 into U+FFFD instead of throwing, so the
    // exact name travels only in pathBytes.
    worker.process->write(
        QByteArray::fromStdString(request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) + '\n');
    worker.job = std::move(job);
    // The same timer that bounded start-up now bounds this file.
    worker.deadline->start(_options.timeLimit);
    ++_filesSent;
}

void MediaProbePool::_readAnswers(Worker& worker)
{
    // A partial line stays in output until its newline arrives.
    worker.output += worker.process->readAllStandardOutput();
    qsizetype end;
    while ((end = worker.output.indexOf('\n')) >= 0) {
        const QByteArray line = worker.output.left(end);
        worker.output.remove(0, end + 1);
        // The first line must be a ready object; anything else counts as a failed start.
        if (!worker.ready) {
            const auto hello = nlohmann::json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
            if (!hello.is_object() || hello.value("ready", false) != true) {
                _startFailed(worker, "it said something else than that it was ready.");
                return;
            }
            worker.ready = true;
            worker.deadline->stop();
            continue;
        }
        // Lines that arrive while no job is out are ignored.
        if (!worker.job) continue;
        auto answer = nlohmann::json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
        const QByteArray bytes = pathBytes(worker.job->path);
        // The answer must echo the job: the plain path for a UTF-8 name, otherwise the same
        // percent-encoded bytes, so an answer is never credited to another file.
        const bool valid = !answer.is_discarded() && answer.is_object() && answer.contains("path")
                           && (bytes.isEmpty() ? answer["path"] == worker.job->path
                                               : answer.value("pathBytes", std::string()) == bytes.toStdString());
        if (!valid) {
            logger.w("The media helper answered nonsense on " + logSafe(worker.job->path) + "; it is replaced.");
            _finish(worker, Outcome::failed, nullptr, true);
            // The worker has been retired and its output cleared, so reading stops.
            break;
        }
        _finish(worker, Outcome::answered, answer);
    }
    // The process check skips a worker already retired above; more than 1 MiB without a newline
    // fails the job or ends the idle helper.
    if (worker.process && worker.output.size() > kMaxAnswerSize) {
        if (worker.job)
            _finish(worker, Outcome::failed, nullptr, true);
        else
            _retire(worker);
    }
    _dispatch();
}

void MediaProbePool::_helperEnded(Worker& worker, QProcess* process)
{
    if (worker.process != process) return;
    // A job in flight fails; a helper that never became ready failed to start; an idle one is
    // simply retired.
    if (worker.job) {
        logger.w("The media helper ended while reading " + logSafe(worker.job->path)
                 + "; the file's details stay unknown.");
        _finish(worker, Outcome::failed, nullptr, true);
    } else if (!worker.ready) {
        _startFailed(worker, "it ended at once.");
        return;
    } else {
        _retire(worker);
    }
    _dispatch();
}

void MediaProbePool::_finish(Worker& worker, Outcome outcome, const nlohmann::json& answer, bool retire)
{
    // Stopped so it cannot fire against whatever job the worker gets next.
    if (worker.deadline) worker.deadline->stop();
    // Moved out before the callback, which may hand this worker a new job.
    const Job job = std::move(*worker.job);
    worker.job.reset();
    // Retired before the callback, which may hand this worker its next file.
    if (retire) _retire(worker);
    _callback(job.path, outcome, answer);
}

void MediaProbePool::_retire(Worker& worker)
{
    if (worker.deadline) worker.deadline->stop();
    QProcess* process = worker.process;
    // Cleared before the process is ended, so any finished or output signal it emits fails the
    // worker.process check.
    worker.process = nullptr;
    worker.ready = false;
    worker.output.clear();
    if (!process) return;
    ChildProcessPolicy::end(process);
}

void MediaProbePool::_scheduleIdleEnd()
{
    // Runs after every queue or worker change, so the timer only fires after a full idle period.
    if (_queue.empty() && busy() == 0)
        _idle->start(_options.idleTime);
    else
        _idle->stop();
}

} // namespace lumora
