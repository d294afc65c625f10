/*
 * Runs one FFmpeg job per MediaTool, gathering standard output and the tail of standard error.
 * Four things lead into _finish(): the job's end, a failure to start, the deadline, and output
 * past its limit. _finish() acts once: it ends the process, schedules the tool's deletion and
 * hands the Result to `done`. lastErrorLine() picks the reason shown for a failure.
 */
#include "services/media_stream/media_tool.hpp"

#include <utility>

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include "services/child_process/child_process_policy.hpp"

namespace lumora {

namespace {

// Standard error is cut to its last 4096 bytes as it arrives, so a chatty job cannot grow without
// bound.
constexpr qsizetype kKeptErrorBytes = 4096;

} // namespace

MediaTool::MediaTool(QObject* parent, qint64 outputLimit, Done done)
    : QObject(parent),
      _process(new QProcess(this)),
      _deadline(new QTimer(this)),
      _outputLimit(outputLimit),
      _done(std::move(done))
{
}

MediaTool* MediaTool::run(QObject* parent, const QString& program, const QStringList& arguments,
                          std::chrono::milliseconds limit, qint64 outputLimit, int niceness, Done done)
{
    auto* tool = new MediaTool(parent, outputLimit, std::move(done));
    QProcess* process = tool->_process;
    // A job reads one file on its own: it gets twice its time on the processor at most.
    const auto cpuTime = std::chrono::ceil<std::chrono::seconds>(limit) * 2;
    ChildProcessPolicy::forMedia(niceness, cpuTime).prepare(*process, program, arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    connect(process, &QProcess::readyReadStandardOutput, tool, [tool] {
        tool->_result.output += tool->_process->readAllStandardOutput();
        // The job is ended at once, while still running, so _finish() marks it failed.
        if (tool->_result.output.size() > tool->_outputLimit) tool->_finish(false);
    });
    connect(process, &QProcess::readyReadStandardError, tool, [tool] {
        tool->_result.errors += tool->_process->readAllStandardError();
        if (tool->_result.errors.size() > kKeptErrorBytes)
            tool->_result.errors = tool->_result.errors.right(kKeptErrorBytes);
    });
    connect(process, &QProcess::finished, tool, [tool](int status, QProcess::ExitStatus how) {
        // Bytes still buffered at the end are taken too, so nothing written last is lost.
        tool->_result.output += tool->_process->readAllStandardOutput();
        tool->_result.errors += tool->_process->readAllStandardError();
        // Output of exactly the limit still succeeds; one byte more fails.
        tool->_result.succeeded =
            how == QProcess::NormalExit && status == 0 && tool->_result.output.size() <= tool->_outputLimit;
        tool->_finish(false);
    });
    connect(process, &QProcess::errorOccurred, tool, [tool](QProcess::ProcessError error) {
        // Only a failure to start is handled here; other failures reach the finished handler.
        if (error != QProcess::FailedToStart) return;
        tool->_result.errors =
            "cannot run " + tool->_process->program().toUtf8() + ": " + tool->_process->errorString().toUtf8();
        tool->_finish(false);
    });
    tool->_deadline->setSingleShot(true);
    connect(tool->_deadline, &QTimer::timeout, tool, [tool] { tool->_finish(true); });
    // The deadline starts before the process, so the time spent starting counts.
    tool->_deadline->start(limit);
    process->start();
    return tool;
}

MediaTool::~MediaTool()
{
    // Reaped once it has ended, never waited for here: a flood of viewers who leave must not
    // hold up the event loop.
    ChildProcessPolicy::end(_process);
}

void MediaTool::_finish(bool timedOut)
{
    // A later signal, such as the deadline firing after the end, does nothing.
    if (_finished) return;
    _finished = true;
    _deadline->stop();
    // A process still running here was cut off by the deadline or the output limit.
    if (_process->state() != QProcess::NotRunning) _result.succeeded = false;
    // The destructor then gets nullptr rather than the same process again.
    ChildProcessPolicy::end(std::exchange(_process, nullptr));
    _result.timedOut = timedOut;
    // The owner may delete the tool from `done`; nothing of it is touched afterwards.
    const Done done = std::move(_done);
    const Result result = std::move(_result);
    // Deletion waits for the event loop, so `done` runs while the tool still exists.
    deleteLater();
    done(result);
}

QString MediaTool::lastErrorLine(const QByteArray& errors, const QString& path, const QString& name)
{
    QString line = lastErrorLine(errors);
    if (path.isEmpty()) return line;
    // The "file:" form goes first, else "file:" would stay before the name: with path /f/a.mkv and
    // name Film, "file:/f/a.mkv: Invalid data" becomes "Film: Invalid data".
    line.replace("file:" + path, name);
    line.replace(path, name);
    // Anything else FFmpeg names beside it: its name alone.
    const QString folder = QFileInfo(path).path() + '/';
    line.replace("file:" + folder, QString());
    line.replace(folder, QString());
    return line;
}

QString MediaTool::lastErrorLine(const QByteArray& errors)
{
    // Trimming first keeps a trailing newline from making the last line empty.
    const QList<QByteArray> lines = errors.trimmed().split('\n');
    // NOLINTNEXTLINE(modernize-loop-convert): clang 14 cannot build std::views::reverse of libstdc++ 12
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        QString text = QString::fromUtf8(line->trimmed());
        // "[mov,mp4 @ 0x1f2e] moov atom not found" becomes "moov atom not found"; a line left
        // empty makes the loop go on to the line before.
        static const QRegularExpression prefix(QStringLiteral("^\\[[^\\]]*@ 0x[0-9a-f]+\\]\\s*"));
        text.remove(prefix);
        if (!text.isEmpty()) return text;
    }
    return {};
}

} // namespace lumora
