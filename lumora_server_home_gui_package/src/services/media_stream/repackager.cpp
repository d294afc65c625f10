#include "services/media_stream/repackager.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include "services/child_process/child_process_policy.hpp"
#include "services/media_stream/conversion_supervisor.hpp"
#include "services/media_stream/single_file_input.hpp"
#include "services/media_stream/stream_answer.hpp"
#include "web_port/http_response.hpp"
#include "utils/logger.hpp"

namespace lumora {

namespace {

// FFmpeg may run this far ahead of the viewer; the socket's send buffer comes on top.
constexpr int kPipeSize = 1024 * 1024;
// How long the pump leaves the pipe to FFmpeg after it finds it empty, in milliseconds. Far
// less than FFmpeg takes to fill the pipe, so FFmpeg never waits for it; a film played in real
// time comes a few milliseconds later, no slower.
constexpr int kGatherMs = 5;

enum class PumpEnd { sent, viewerLeft, viewerIdle, stopped };

// Moves FFmpeg's output into the connection until one of them ends, the viewer has taken nothing
// for `idleLimit`, or `wake` is signalled. Both descriptors are non-blocking: the waits are
// poll()'s, so `wake` can always end them.
PumpEnd pumpStream(int pipe, int connection, int wake, std::chrono::milliseconds idleLimit, std::atomic<qint64>& sent)
{
    // A viewer who has gone must end one stream, not the app: the signal goes to this thread
    // (the one writing), and is taken back below.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    pthread_setname_np(pthread_self(), "stream pump");
    const auto woken = [wake](int timeoutMs) {
        pollfd stop{wake, POLLIN, 0};
        return poll(&stop, 1, timeoutMs) == 1;
    };
    auto lastTaken = std::chrono::steady_clock::now();
    for (;;) {
        const ssize_t moved = splice(pipe, nullptr, connection, nullptr, kPipeSize, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (moved > 0) {
            sent += moved;
            lastTaken = std::chrono::steady_clock::now();
            continue;
        }
        if (moved == 0) return PumpEnd::sent;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) {
            if (errno == EPIPE) {
                const timespec now{};
                sigtimedwait(&pipeSignal, nullptr, &now);
            }
            return PumpEnd::viewerLeft;
        }
        // Either side may have stopped the splice: bytes left in the pipe mean the viewer is
        // behind, and FFmpeg waits in its write until the socket drains.
        int waiting = 0;
        ioctl(pipe, FIONREAD, &waiting);
        pollfd ready[2] = {{wake, POLLIN, 0}, waiting > 0 ? pollfd{connection, POLLOUT, 0} : pollfd{pipe, POLLIN, 0}};
        // A paused player stops taking bytes; one paused for long holds FFmpeg for nothing.
        int timeoutMs = -1;
        if (waiting > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(lastTaken + idleLimit
                                                                                    - std::chrono::steady_clock::now());
            if (left.count() <= 0) return PumpEnd::viewerIdle;
            timeoutMs = int(std::min<std::chrono::milliseconds::rep>(left.count() + 1, 60000));
        }
        if (poll(ready, 2, timeoutMs) < 0 && errno != EINTR) return PumpEnd::viewerLeft;
        if (ready[0].revents != 0) return PumpEnd::stopped;
        if (waiting == 0 && woken(kGatherMs)) return PumpEnd::stopped;
    }
}

} // namespace

QStringList Repackager::arguments(const Plan& plan)
{
    QStringList arguments = {"-nostdin", "-hide_banner", "-v", "error"};
    if (plan.conversion) {
        // Twice a second, on standard error beside FFmpeg's messages.
        arguments << "-progress"
                  << "pipe:2"
                  << "-stats_period"
                  << "0.5";
    }
    if (plan.start > 0) {
        // FFmpeg seeks to a key frame somewhat before the time asked and then drops what comes
        // before it; asking for just under the key frame's own time starts exactly there.
        arguments << "-ss" << QString::number(std::max(0.0, plan.start - 0.0005), 'f', 6);
    }
    arguments << SingleFileInput::arguments(plan.path);
    // "V": the first video that is not a cover picture.
    if (plan.conversion)
        arguments << plan.conversion->videoArguments(plan.burnStream);
    else
        arguments << "-map"
                  << "0:V:0?";
    if (plan.audioStream)
        arguments << "-map"
                  << "0:" + QString::number(*plan.audioStream);
    arguments << "-sn"
              << "-dn"
              << "-map_metadata"
              << "-1"
              << "-map_chapters"
              << "-1";
    if (!plan.conversion)
        arguments << "-c:v"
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
              // A converted picture is slower to come: half a second of it is shown sooner.
              << (plan.conversion ? "500000" : "1000000") << "pipe:1";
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
    stream->_name = plan.name.isEmpty() ? QFileInfo(plan.path).fileName() : plan.name;
    stream->_path = plan.path;
    if (socket->state() != QAbstractSocket::ConnectedState) {
        // The viewer left while the file was being looked at.
        stream->_end("the viewer left");
        return stream;
    }
    connect(socket, &QTcpSocket::readyRead, stream, [socket] { socket->readAll(); });
    connect(socket, &QTcpSocket::disconnected, stream, [stream] { stream->_end("the viewer left"); });
    stream->_idleLimit = settings.idleLimit;
    if (plan.conversion && settings.conversions)
        stream->_conversion =
            new ConversionSupervisor(stream, settings.conversions, plan.ticket, *plan.conversion, stream->_name,
                                     [stream] { stream->_end("the viewer asked for another stream"); });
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
    if (_connection < 0) {
        ::close(output);
        _fail("500 Internal Server Error", QStringLiteral("No descriptor for the stream: ") + qt_error_string(errno));
        return false;
    }
    // A film played in real time takes a small part of a processor: hours of playback fit in the
    // processor time the media children get.
    // A conversion keeps several processors busy for the length of the film, and its decoder's
    // and encoder's threads (a memory arena and a stack each) reserve close to 2 GiB of address
    // space for a full HD picture already, more for a 4K one.
    auto policy = ChildProcessPolicy::forMedia(settings.niceness,
                                               plan.conversion ? std::chrono::hours(48) : std::chrono::hours(1));
    if (plan.conversion) policy.limits.addressSpace = qint64(8) << 30;
    policy.prepare(*_process, settings.ffmpeg, arguments(plan), output);
    _process->setStandardInputFile(QProcess::nullDevice());
    connect(_process, &QProcess::readyReadStandardError, this, [this] { _readErrors(); });
    connect(_process, &QProcess::finished, this,
            [this](int status, QProcess::ExitStatus how) { _processEnded(status, how == QProcess::CrashExit); });
    // Heard from the event loop, never waited for: a program that cannot start is answered then.
    connect(_process, &QProcess::errorOccurred, this, [this, program = settings.ffmpeg](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            _fail("500 Internal Server Error", "Cannot run " + program + ": " + _process->errorString());
    });
    connect(_process, &QProcess::started, this, [this, start = plan.start, how = plan.conversion] {
        logger.i("Stream of " + _name.toStdString() + " from " + QString::number(start, 'f', 3).toStdString() + " s"
                 + (how ? " (" + how->toString() + ")" : std::string()) + ": FFmpeg "
                 + std::to_string(_process->processId()));
    });
    _process->start();
    // Only FFmpeg holds the write end now, so its end is the pipe's end.
    ::close(output);
    if (_ended) return false;

    _pipeReadable = new QSocketNotifier(_pipe, QSocketNotifier::Read, this);
    connect(_pipeReadable, &QSocketNotifier::activated, this, [this] { _firstBytes(); });
    return true;
}

Repackager::~Repackager()
{
    _stopPump();
    // Reaped once it has ended, never waited for here.
    ChildProcessPolicy::end(_process);
    _closeDescriptors();
}

void Repackager::_firstBytes()
{
    if (_ended || _streaming) return;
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
}

void Repackager::_startStreaming()
{
    _firstByteDeadline->stop();
    _streaming = true;
    if (_conversion) _conversion->started();
    _pipeReadable->setEnabled(false);
    _socket->write(_head);
    _socket->flush();
    if (_socket->bytesToWrite() == 0) {
        _startPump();
        return;
    }
    // The head goes out in full before any of the body is spliced behind it.
    connect(_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (_socket->bytesToWrite() > 0 || _ended) return;
        disconnect(_socket, &QTcpSocket::bytesWritten, this, nullptr);
        _startPump();
    });
}

void Repackager::_startPump()
{
    _wakePump = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (_wakePump < 0) {
        _end("no event descriptor for the stream");
        return;
    }
    _pump = std::thread([this, pipe = _pipe, connection = _connection, wake = _wakePump, idle = _idleLimit] {
        const PumpEnd end = pumpStream(pipe, connection, wake, idle, _sent);
        if (end == PumpEnd::stopped) return;
        const char* why = end == PumpEnd::viewerLeft   ? "the viewer left"
                          : end == PumpEnd::viewerIdle ? "the viewer took nothing for too long"
                                                       : nullptr;
        // Dropped unposted if the repackager goes first: its destructor joins this thread
        // before QObject's removes the events posted to it.
        QMetaObject::invokeMethod(
            this, [this, why] { _pumpEnded(why); }, Qt::QueuedConnection);
    });
}

void Repackager::_pumpEnded(const char* why)
{
    _stopPump();
    if (why)
        _end(why);
    else
        _end(_processGone && (_exitStatus != 0 || _crashed) ? "FFmpeg failed" : "the file has been sent");
}

void Repackager::holdUntilEnded(std::shared_ptr<void> held)
{
    if (!_ended) _held = std::move(held);
}

void Repackager::_stopPump()
{
    if (_pump.joinable()) {
        const std::uint64_t one = 1;
        if (::write(_wakePump, &one, sizeof one) < 0) {
            // The counter cannot overflow from one write; the thread wakes either way.
        }
        _pump.join();
    }
    if (_wakePump >= 0) ::close(_wakePump);
    _wakePump = -1;
}

void Repackager::_processEnded(int status, bool crashed)
{
    _processGone = true;
    _exitStatus = status;
    _crashed = crashed;
    _readErrors();
    // What is left to send takes no processor: another conversion may start.
    if (_conversion) _conversion->release();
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
    const QString reason = MediaTool::lastErrorLine(_errors, _path, _name);
    if (crashed)
        _fail("500 Internal Server Error", "FFmpeg crashed while reading this file.");
    else if (status != 0)
        _fail("422 Unprocessable Content",
              "This video cannot be streamed: " + (reason.isEmpty() ? QStringLiteral("FFmpeg failed.") : reason));
    else
        _fail("500 Internal Server Error", QStringLiteral("FFmpeg wrote nothing for this file."));
}

void Repackager::_readErrors()
{
    const QByteArray written = _process->readAllStandardError();
    if (_conversion) {
        // A pipe more than half full: FFmpeg is ahead of the viewer, not behind the film.
        int waiting = 0;
        if (_pipe >= 0) ioctl(_pipe, FIONREAD, &waiting);
        _errors += _conversion->read(written, waiting >= kPipeSize / 2);
    } else {
        _errors += written;
    }
    if (_errors.size() > 4096) _errors = _errors.right(4096);
}

void Repackager::_fail(QByteArrayView status, const QString& reason)
{
    if (_ended) return;
    if (_streaming) {
        _end("FFmpeg failed");
        return;
    }
    _ended = true;
    _held.reset();
    if (_conversion) _conversion->endStream();
    logger.w("Stream of " + _name.toStdString() + " refused: " + reason.toStdString());
    if (_process->state() != QProcess::NotRunning) _process->kill();
    _closeDescriptors();
    if (_socket) StreamAnswer::sendText(_socket, false, status, reason.toUtf8());
}

void Repackager::_end(const char* why)
{
    if (_ended) return;
    _ended = true;
    _held.reset();
    // Its place is free at once, for the stream that replaces it.
    if (_conversion) _conversion->endStream();
    _firstByteDeadline->stop();
    _stopPump();
    if (_process->state() != QProcess::NotRunning) _process->kill();
    _closeDescriptors();
    logger.i("Stream of " + _name.toStdString() + " ended (" + why + ") after " + std::to_string(_sent) + " bytes");
    if (_socket) HttpResponse::close(_socket);
}

void Repackager::_closeDescriptors()
{
    if (_pipeReadable) {
        // Its own signal may be running now.
        _pipeReadable->setEnabled(false);
        _pipeReadable->deleteLater();
        _pipeReadable = nullptr;
    }
    if (_pipe >= 0) ::close(_pipe);
    if (_connection >= 0) ::close(_connection);
    _pipe = _connection = -1;
}

} // namespace lumora
