#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "services/media_stream/conversion_plan.hpp"
#include "services/media_stream/media_tool.hpp"

class QProcess;
class QSocketNotifier;
class QTcpSocket;
class QTimer;

namespace lumora {

class ConversionSupervisor;

// One viewer's stream: an FFmpeg child repackages one file as fragmented MP4 (video copied as it
// is, sound copied or converted to AAC) and its output goes to the viewer's connection.
//
// The bytes never pass through the app's memory: FFmpeg writes into a pipe and the pipe is
// spliced into the socket inside the kernel. A viewer who reads slowly or pauses fills the
// socket's send buffer; the pipe is then left unread, it fills too and FFmpeg blocks in its
// write, so memory stays at the pipe plus the socket buffer however long the pause. (QProcess
// would read the pipe greedily into an unbounded buffer. Handing FFmpeg the socket itself as its
// output would also copy nothing, but then the answer's head would go out before FFmpeg has
// shown it can read the file; through the pipe a file that fails before its first byte still gets
// a plain error answer.)
//
// Once the head is out, a thread of the stream's own moves the bytes, waiting in poll() rather
// than on the event loop, and lets FFmpeg fill the pipe for a few milliseconds between its
// splices: waking for each of FFmpeg's 32 KiB writes woke the viewer as often and took the
// processor from FFmpeg, which runs at a lower priority. The event loop only hears that the
// stream has ended.
//
// The stream ends when FFmpeg ends its output (the connection is closed after the last byte),
// and FFmpeg is killed as soon as the viewer closes the connection or the connection is destroyed
// (the server stopping aborts it): the repackager is the connection's child.
//
// A converted stream is the same but for FFmpeg's picture options and its progress reports on
// standard error, which its supervisor reads.
class Repackager : public QObject {
public:
    struct Plan {
        QString path;
        // The file as the viewer names it, in logs and answers; empty: the file's name.
        QString name;
        // Where the stream begins, in seconds from the file's start: a key frame of the video.
        double start = 0;
        // The chosen audio stream's index among all the file's streams, when there is one.
        std::optional<int> audioStream;
        bool convertAudio = false;
        // The picture converted rather than copied, watched by a ConversionSupervisor that holds
        // its place among the conversions running (settings.conversions).
        std::optional<ConversionPlan> conversion;
        // A picture subtitle stream burnt into a converted picture.
        std::optional<int> burnStream;
        // The viewer's name for its player, which a later stream of the same viewer replaces.
        QString ticket;
    };

    // FFmpeg's arguments for `plan`, output on its standard output.
    static QStringList arguments(const Plan& plan);

    // Starts FFmpeg for `plan` on `socket`, whose request head has been read. `head` is written
    // once FFmpeg's first bytes are there; a failure before that is answered with a plain error.
    static Repackager* start(QTcpSocket* socket, const Plan& plan, QByteArray head, const MediaToolSettings& settings);

    ~Repackager() override;

    // Keeps `held` (a place in the streams' budget) until the stream has ended.
    void holdUntilEnded(std::shared_ptr<void> held);

private:
    Repackager(QTcpSocket* socket, QByteArray head);
    bool _launch(const Plan& plan, const MediaToolSettings& settings);
    void _firstBytes();
    void _startStreaming();
    void _startPump();
    void _pumpEnded(const char* why);
    void _stopPump();
    void _processEnded(int status, bool crashed);
    void _readErrors();
    void _fail(QByteArrayView status, const QString& reason);
    void _end(const char* why);
    void _closeDescriptors();

    QPointer<QTcpSocket> _socket;
    QByteArray _head;
    QString _name;
    QString _path;
    QProcess* _process;
    QTimer* _firstByteDeadline;
    ConversionSupervisor* _conversion = nullptr;
    // Watches the pipe only until FFmpeg's first bytes are there.
    QSocketNotifier* _pipeReadable = nullptr;
    // The read end of FFmpeg's output and a descriptor of the connection of our own, so the
    // connection's own notifiers are left to QTcpSocket.
    int _pipe = -1;
    int _connection = -1;
    bool _streaming = false;
    bool _outputEnded = false;
    bool _processGone = false;
    bool _ended = false;
    int _exitStatus = 0;
    bool _crashed = false;
    QByteArray _errors;
    // Wakes the pump thread when the stream is ended from here.
    int _wakePump = -1;
    std::thread _pump;
    std::atomic<qint64> _sent = 0;
    std::chrono::milliseconds _idleLimit{0};
    std::shared_ptr<void> _held;
};

} // namespace lumora
