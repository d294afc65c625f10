#include "services/scripts/script_service.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <coroutine>
#include <csignal>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QCoro/QCoroTimer>

#include "services/child_process/carried_program.hpp"
#include "utils/logger.hpp"

namespace lumora {

namespace {

const char* const proxyAsset = ":/assets/builds/proxy_vorn";
constexpr std::chrono::milliseconds oldCopyPause{500};

// Writes the asset to `path` through a temporary file renamed into place, so the program is never
// seen half-written, even by an instance that still runs from an older copy.
void copyAsset(const QString& path)
{
    QFile asset(proxyAsset);
    if (!asset.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot load the asset " + asset.fileName().toStdString() + ": "
                                 + asset.errorString().toStdString());
    QSaveFile copy(path);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(asset.readAll()) < 0 || !copy.commit())
        throw std::runtime_error("Cannot write " + path.toStdString() + ": " + copy.errorString().toStdString());
}

// Forwards what the child prints on one channel, decoded as UTF-8, piece by piece.
void forwardOutput(QProcess* process, QProcess::ProcessChannel channel)
{
    auto decoder = std::make_shared<QStringDecoder>(QStringDecoder::Utf8);
    const bool isError = channel == QProcess::StandardError;
    QObject::connect(process, isError ? &QProcess::readyReadStandardError : &QProcess::readyReadStandardOutput, process,
                     [process, channel, decoder, isError] {
                         process->setReadChannel(channel);
                         const QString piece = decoder->decode(process->readAll());
                         if (piece.isEmpty()) return;
                         if (isError)
                             logger.e("Server stderr: " + piece.toStdString());
                         else
                             logger.i("Server stdout: " + piece.toStdString());
                     });
}

// Marks every descriptor from 3 up close-on-exec, so the exec leaves the child only its standard
// streams. Marked rather than closed: QProcess reports a failed exec through a close-on-exec pipe
// of its own, which must stay open until the exec. Runs between fork and exec, so only
// async-signal-safe calls.
void keepOnlyStandardStreams() noexcept
{
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    // Kernels before 5.11 know no close_range: every number the limit allows.
    rlimit limit{};
    const rlim_t cap = 1 << 20;
    const rlim_t end = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::min(limit.rlim_cur, cap) : cap;
    for (rlim_t fd = 3; fd < end; ++fd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

// Resumes its coroutine on the process's next change of state. The slot takes the state alone
// and never the signal's private tag (QCoro's signal awaiter copies that tag out of a null
// pointer), and the resumption is queued, so the coroutine may destroy the process it owns. The
// connection lives no longer than the process, which the waiting coroutine owns.
struct NextStateChange {
    QProcess* process;

    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        QObject::connect(
            process, &QProcess::stateChanged, process,
            [process = process, waiting](QProcess::ProcessState) {
                QMetaObject::invokeMethod(
                    process, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
            },
            Qt::SingleShotConnection);
    }
    void await_resume() const {}
};

} // namespace

QString ScriptService::temporaryFolder()
{
    return CarriedProgram::temporaryFolder();
}

QCoro::Task<std::unique_ptr<QProcess>> ScriptService::runBuild(QStringList arguments)
{
    const QString folder = temporaryFolder();
    const QString path = folder + "/proxy_vorn";

    if (QFile::exists(path)) {
        co_await QCoro::sleepFor(oldCopyPause);
        if (QFile::exists(path)) {
            QFile old(path);
            if (!old.remove()) logger.w(old.errorString().toStdString());
            co_await QCoro::sleepFor(oldCopyPause);
        }
    }

    try {
        copyAsset(path);
    } catch (const std::exception& error) {
        logger.w("Failed to delete existing script file: " + std::string(error.what()));
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    logger.i("Running build with command: " + path.toStdString() + " " + arguments.join(' ').toStdString());

    auto process = std::make_unique<QProcess>();
    process->setProgram(path);
    process->setArguments(arguments);
    process->setWorkingDirectory(folder);
    // The proxy must never outlive the application, whichever way the application ends.
    const pid_t parent = ::getpid();
    process->setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(1);
        keepOnlyStandardStreams();
    });
    forwardOutput(process.get(), QProcess::StandardOutput);
    forwardOutput(process.get(), QProcess::StandardError);

    // Waits for either outcome: QCoro's own start() would sit out its whole timeout on a failure.
    process->start(QIODevice::ReadOnly);
    while (process->state() == QProcess::Starting) co_await NextStateChange{process.get()};
    if (process->state() != QProcess::Running)
        throw std::runtime_error("Cannot start " + path.toStdString() + ": " + process->errorString().toStdString());

    logger.i("Server started in background with PID: " + std::to_string(process->processId()));
    co_return process;
}

void ScriptService::restart(QProcess& process)
{
    const QString path = process.program();
    if (!QFile::exists(path) && path == temporaryFolder() + "/proxy_vorn") {
        copyAsset(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    process.start(QIODevice::ReadOnly);
}

} // namespace lumora
