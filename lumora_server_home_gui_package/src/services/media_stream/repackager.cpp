#include "services/media_stream/repackager.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include "services/media_stream/http_answer.hpp"
#include "utils/logger.hpp"

namespace lumora {

namespace {

// FFmpeg may run this far ahead of the viewer; the socket's send buffer comes on top.
constexpr int kPipeSize = 1024 * 1024;
// Moved per wake-up at most, so several streams share the event loop fairly.
constexpr qint64 kBytesPerTurn = 4 * 1024 * 1024;

// Splices with SIGPIPE held back: a viewer who has gone must end one stream, not the app.
ssize_t spliceWithoutSignal(int from, int to, std::size_t length)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    const ssize_t moved = splice(from, nullptr, to, nullptr, length, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    const int error = errno;
    if (moved < 0 && error == EPIPE) {
        const timespec now{};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return moved;
}

} // namespace

QStringList Repackager::arguments(const Plan& plan)
{
    QStringList arguments = {"-nostdin", "-hide_banner", "-v", "error"};
    if (plan.start > 0) {
        // FFmpeg seeks to a key frame somewhat before the time asked and then drops what comes
        // before it; asking for just under the key frame's own time starts exactly there.
        arguments << "-ss" << QString::number(std::max(0.0, plan.start - 0.0005), 'f', 6);
    }
    // "file:" keeps a name from being read as another of FFmpeg's protocols.
    // "V": the first video that is not a cover picture.
    arguments << "-i"
              << "file:" + plan.path << "-map"
              << "0:V:0?";
    if (plan.audioStream)
        arguments << "-map"
                  << "0:" + QString::number(*plan.audioStream);
    arguments << "-sn"
              << "-dn"
              << "-map_metadata"
              << "-1"
              << "-map_chapters"
              << "-1"
              << "-c:v"
              << "copy";
    if (plan.convertAudio)
        arguments << "-c:a"
                  << "aac"
                  << "-ac"
                  << "2"
                  << "-b:a"
                  << "192k";
    else
        arguments << "-c:a"
                  << "copy";
    // Packets before the start are dropped rather than copied with negative times, so the
    // stream's time 0 is the key frame the answer names.
    arguments << "-copypriorss"
              << "0"
              << "-max_muxing_queue_size"
              << "4096"
              << "-f"
              << "mp4"
              << "-movflags"
              << "frag_keyframe+empty_moov+default_base_moof"
              << "-frag_duration"
              << "1000000"
              << "pipe:1";
    return arguments;
}

Repackager::Repackager(QTcpSocket* socket, QByteArray head)
    : QObject(socket),
      _socket(socket),
      _head(std::move(head)),
      _process(new QProcess(this)),
      _firstByteDeadline(new QTimer(this))
{
}

Repackager* Repackager::start(QTcpSocket* socket, const Plan& plan, QByteArray head, const MediaToolSettings& settings)
{
    auto* stream = new Repackager(socket, std::move(head));
    stream->_name = QFileInfo(plan.path).fileName();
    if (socket->state() != QAbstractSocket::ConnectedState) {
        // The viewer left while the file was being looked at.
        stream->_end("the viewer left");
        return stream;
    }
    connect(socket, &QTcpSocket::readyRead, stream, [socket] { socket->readAll(); });
    connect(socket, &QTcpSocket::disconnected, stream, [stream] { stream->_end("the viewer left"); });
    if (!stream->_launch(plan, settings)) return stream;
    stream->_firstByteDeadline->setSingleShot(true);
    connect(stream->_firstByteDeadline, &QTimer::timeout, stream,
            [stream] { stream->_fail("504 Gateway Timeout", QStringLiteral("FFmpeg gave nothing in time.")); });
    stream->_firstByteDeadline->start(settings.firstByteLimit);
    return stream;
}

bool Repackager::_launch(const Plan& plan, const MediaToolSettings& settings)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        _fail("500 Internal Server Error", QStringLiteral("No pipe for FFmpeg: ") + qt_error_string(errno));
        return false;
    }
    _pipe = ends[0];
    const int output = ends[1];
    fcntl(_pipe, F_SETFL, fcntl(_pipe, F_GETFL) | O_NONBLOCK);
    fcntl(_pipe, F_SETPIPE_SZ, kPipeSize);
    _connection = fcntl(int(_socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);

    const int niceness = settings.niceness;
    _process->setProgram(settings.ffmpeg);
    _process->setArguments(arguments(plan));
    _process->setStandardInputFile(QProcess::nullDevice());
    _process->setStandardOutputFile(QProcess::nullDevice());
    _process->setChildProcessModifier([output, niceness] {
        dup2(output, STDOUT_FILENO);
        setpriority(PRIO_PROCESS, 0, niceness);
        // The stream never outlives the server, however the server ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    connect(_process, &QProcess::readyReadStandardError, this, [this] {
        _errors += _process->readAllStandardError();
        if (_errors.size() > 4096) _errors = _errors.right(4096);
    });
    connect(_process, &QProcess::finished, this,
            [this](int status, QProcess::ExitStatus how) { _processEnded(status, how == QProcess::CrashExit); });
    _process->start();
    // Only FFmpeg holds the write end now, so its end is the pipe's end.
    ::close(output);
    if (!_process->waitForStarted(5000) || _connection < 0) {
        _fail("500 Internal Server Error", "Cannot run " + settings.ffmpeg + ": " + _process->errorString());
        return false;
    }
    logger.i("Stream of " + _name.toStdString() + " from " + QString::number(plan.start, 'f', 3).toStdString()
             + " s: FFmpeg " + std::to_string(_process->processId()));

    _pipeReadable = new QSocketNotifier(_pipe, QSocketNotifier::Read, this);
    connect(_pipeReadable, &QSocketNotifier::activated, this, [this] { _pump(); });
    _socketWritable = new QSocketNotifier(_connection, QSocketNotifier::Write, this);
    _socketWritable->setEnabled(false);
    connect(_socketWritable, &QSocketNotifier::activated, this, [this] {
        _socketWritable->setEnabled(false);
        _pipeReadable->setEnabled(true);
        _pump();
    });
    return true;
}

Repackager::~Repackager()
{
    if (_process->state() != QProcess::NotRunning) {
        // Reaped here: a killed process ends at once.
        _process->kill();
        _process->waitForFinished(1000);
    }
    _closeDescriptors();
}

void Repackager::_pump()
{
    if (_ended) return;
    if (!_streaming) {
        int waiting = 0;
        ioctl(_pipe, FIONREAD, &waiting);
        if (waiting == 0) {
            // Readable and empty: FFmpeg closed its output without writing anything.
            _pipeReadable->setEnabled(false);
            _outputEnded = true;
            if (_processGone) _processEnded(_exitStatus, _crashed);
            return;
        }
        _startStreaming();
        if (!_streaming || _ended) return;
    }
    for (qint64 moved = 0; moved < kBytesPerTurn;) {
        const ssize_t step = spliceWithoutSignal(_pipe, _connection, 1 << 20);
        if (step > 0) {
            moved += step;
            _sent += step;
            continue;
        }
        if (step == 0) {
            _end(_processGone && (_exitStatus != 0 || _crashed) ? "FFmpeg failed" : "the file has been sent");
            return;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
            pollfd connection{_connection, POLLOUT, 0};
            if (poll(&connection, 1, 0) == 1 && (connection.revents & POLLOUT)) return; // the pipe is empty
            // The viewer is behind: FFmpeg waits in its write until the socket drains.
            _pipeReadable->setEnabled(false);
            _socketWritable->setEnabled(true);
            return;
        }
        _end("the viewer left");
        return;
    }
}

void Repackager::_startStreaming()
{
    _firstByteDeadline->stop();
    _streaming = true;
    _socket->write(_head);
    _socket->flush();
    if (_socket->bytesToWrite() == 0) return;
    // The head goes out in full before any of the body is spliced behind it.
    _pipeReadable->setEnabled(false);
    connect(_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (_socket->bytesToWrite() > 0 || _ended) return;
        disconnect(_socket, &QTcpSocket::bytesWritten, this, nullptr);
        _pipeReadable->setEnabled(true);
    });
}

void Repackager::_processEnded(int status, bool crashed)
{
    _processGone = true;
    _exitStatus = status;
    _crashed = crashed;
    _errors += _process->readAllStandardError();
    if (_ended) return;
    if (_streaming) {
        if (status != 0 || crashed)
            logger.w("FFmpeg failed while streaming " + _name.toStdString() + ": "
                     + MediaTool::lastErrorLine(_errors).toStdString());
        return;
    }
    int waiting = 0;
    ioctl(_pipe, FIONREAD, &waiting);
    if (waiting > 0) return; // its last bytes are still in the pipe
    const QString reason = MediaTool::lastErrorLine(_errors);
    if (crashed)
        _fail("500 Internal Server Error", "FFmpeg crashed while reading this file.");
    else if (status != 0)
        _fail("422 Unprocessable Content",
              "This video cannot be streamed: " + (reason.isEmpty() ? QStringLiteral("FFmpeg failed.") : reason));
    else
        _fail("500 Internal Server Error", QStringLiteral("FFmpeg wrote nothing for this file."));
}

void Repackager::_fail(QByteArrayView status, const QString& reason)
{
    if (_ended) return;
    if (_streaming) {
        _end("FFmpeg failed");
        return;
    }
    _ended = true;
    logger.w("Stream of " + _name.toStdString() + " refused: " + reason.toStdString());
    if (_process->state() != QProcess::NotRunning) _process->kill();
    _closeDescriptors();
    if (_socket) HttpAnswer::sendText(_socket, false, status, reason.toUtf8());
}

void Repackager::_end(const char* why)
{
    if (_ended) return;
    _ended = true;
    _firstByteDeadline->stop();
    if (_process->state() != QProcess::NotRunning) _process->kill();
    _closeDescriptors();
    logger.i("Stream of " + _name.toStdString() + " ended (" + why + ") after " + std::to_string(_sent) + " bytes");
    if (_socket) HttpAnswer::close(_socket);
}

void Repackager::_closeDescriptors()
{
    // Their own signal may be running now.
    for (QSocketNotifier** notifier : {&_pipeReadable, &_socketWritable}) {
        if (!*notifier) continue;
        (*notifier)->setEnabled(false);
        (*notifier)->deleteLater();
        *notifier = nullptr;
    }
    if (_pipe >= 0) ::close(_pipe);
    if (_connection >= 0) ::close(_connection);
    _pipe = _connection = -1;
}

} // namespace lumora
