#include "services/scripts/script_service.hpp"

#include <chrono>
#include <coroutine>
#include <csignal>
#include <memory>
#include <stdexcept>

#include <QFile>
#include <QStringDecoder>
#include <QCoro/QCoroTimer>

#include "services/child_process/carried_program.hpp"
#include "services/child_process/child_process_policy.hpp"
#include "utils/log_text.hpp"
#include "utils/logger.hpp"

namespace lumora {

namespace {

const char* const proxyProgram = "proxy_vorn";
constexpr std::chrono::milliseconds oldCopyPause{500};
// A piece holds one or a few of the proxy's lines; a longer one is cut short with a marker.
constexpr std::size_t kLargestPiece = std::size_t{16} * 1024;

// Forwards what the child prints on one channel, decoded as UTF-8, piece by piece.
void forwardOutput(QProcess* process, QProcess::ProcessChannel channel)
{
    auto decoder = std::make_shared<QStringDecoder>(QStringDecoder::Utf8);
    const bool isError = channel == QProcess::StandardError;
    QObject::connect(process, isError ? &QProcess::readyReadStandardError : &QProcess::readyReadStandardOutput, process,
                     [process, channel, decoder, isError] {
                         process->setReadChannel(channel);
                         std::string piece = QString(decoder->decode(process->readAll())).toStdString();
                         if (piece.empty()) return;
                         // The proxy writes what clients send (paths, fields) into its lines: written
                         // out, so a client can neither forge a line of the app's log nor reach the
                         // terminal. The log ends each message's line itself.
                         if (piece.ends_with('\n')) piece.pop_back();
                         piece = logSafe(piece, kLargestPiece);
                         if (isError)
                             logger.e("Server stderr: " + piece);
                         else
                             logger.i("Server stdout: " + piece);
                     });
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
    const CarriedProgram proxy(proxyProgram);
    const QString folder = temporaryFolder();
    const QString path = proxy.copyPath();

    if (QFile::exists(path)) {
        co_await QCoro::sleepFor(oldCopyPause);
        if (QFile::exists(path)) {
            QFile old(path);
            if (!old.remove()) logger.w(old.errorString().toStdString());
            co_await QCoro::sleepFor(oldCopyPause);
        }
    }

    try {
        proxy.writeCopy();
    } catch (const std::exception& error) {
        logger.w("Failed to delete existing script file: " + std::string(error.what()));
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    logger.i("Running build with command: " + path.toStdString() + " " + arguments.join(' ').toStdString());

    auto process = std::make_unique<QProcess>();
    // The proxy must never outlive the application, whichever way the application ends; asked
    // to end, it closes its connections first.
    ChildProcessPolicy{.deathSignal = SIGTERM}.prepare(*process, path, arguments);
    process->setWorkingDirectory(folder);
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
    const CarriedProgram proxy(proxyProgram);
    if (!QFile::exists(path) && path == proxy.copyPath()) proxy.writeCopy();
    process.start(QIODevice::ReadOnly);
}

} // namespace lumora
