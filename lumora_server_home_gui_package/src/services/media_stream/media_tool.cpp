#include "services/media_stream/media_tool.hpp"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <csignal>

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

namespace lumora {

namespace {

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
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setChildProcessModifier([niceness] {
        setpriority(PRIO_PROCESS, 0, niceness);
        // A job never outlives the server, however the server ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    connect(process, &QProcess::readyReadStandardOutput, tool, [tool] {
        tool->_result.output += tool->_process->readAllStandardOutput();
        if (tool->_result.output.size() > tool->_outputLimit) tool->_finish(false);
    });
    connect(process, &QProcess::readyReadStandardError, tool, [tool] {
        tool->_result.errors += tool->_process->readAllStandardError();
        if (tool->_result.errors.size() > kKeptErrorBytes)
            tool->_result.errors = tool->_result.errors.right(kKeptErrorBytes);
    });
    connect(process, &QProcess::finished, tool, [tool](int status, QProcess::ExitStatus how) {
        tool->_result.output += tool->_process->readAllStandardOutput();
        tool->_result.errors += tool->_process->readAllStandardError();
        tool->_result.succeeded =
            how == QProcess::NormalExit && status == 0 && tool->_result.output.size() <= tool->_outputLimit;
        tool->_finish(false);
    });
    connect(process, &QProcess::errorOccurred, tool, [tool](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        tool->_result.errors =
            "cannot run " + tool->_process->program().toUtf8() + ": " + tool->_process->errorString().toUtf8();
        tool->_finish(false);
    });
    tool->_deadline->setSingleShot(true);
    connect(tool->_deadline, &QTimer::timeout, tool, [tool] { tool->_finish(true); });
    tool->_deadline->start(limit);
    process->start();
    return tool;
}

MediaTool::~MediaTool()
{
    if (_process->state() != QProcess::NotRunning) {
        // Reaped here: a killed process ends at once.
        _process->kill();
        _process->waitForFinished(1000);
    }
}

void MediaTool::_finish(bool timedOut)
{
    if (_finished) return;
    _finished = true;
    _deadline->stop();
    if (_process->state() != QProcess::NotRunning) {
        _process->kill();
        _result.succeeded = false;
    }
    _result.timedOut = timedOut;
    // The owner may delete the tool from `done`; nothing of it is touched afterwards.
    const Done done = std::move(_done);
    const Result result = std::move(_result);
    deleteLater();
    done(result);
}

QString MediaTool::lastErrorLine(const QByteArray& errors, const QString& path, const QString& name)
{
    QString line = lastErrorLine(errors);
    if (path.isEmpty()) return line;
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
    const QList<QByteArray> lines = errors.trimmed().split('\n');
    // NOLINTNEXTLINE(modernize-loop-convert): clang 14 cannot build std::views::reverse of libstdc++ 12
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        QString text = QString::fromUtf8(line->trimmed());
        static const QRegularExpression prefix(QStringLiteral("^\\[[^\\]]*@ 0x[0-9a-f]+\\]\\s*"));
        text.remove(prefix);
        if (!text.isEmpty()) return text;
    }
    return {};
}

} // namespace lumora
