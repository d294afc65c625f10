#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;
class QTimer;

namespace lumora {

class ConversionLimit;

// Where the FFmpeg programs are and how long their short jobs may take.
struct MediaToolSettings {
    QString ffmpeg = QStringLiteral("ffmpeg");
    QString ffprobe = QStringLiteral("ffprobe");
    // Reading a file's streams (and the key frame a stream starts from).
    std::chrono::milliseconds probeLimit = std::chrono::seconds(10);
    // Converting one subtitle track to WebVTT: an embedded track means reading the whole film.
    std::chrono::milliseconds subtitleLimit = std::chrono::seconds(60);
    // A stream whose first byte has not come within this time is given up.
    std::chrono::milliseconds firstByteLimit = std::chrono::seconds(20);
    // A stream whose viewer has taken nothing for this long (a player paused for long) is ended;
    // the player starts a new one from where it was.
    std::chrono::milliseconds idleLimit = std::chrono::minutes(5);
    // How many streams run at once, all together and from one client address; 0: the machine's
    // own bounds or the environment's (StreamBudget::limitsFor).
    int streamLimit = 0;
    int streamLimitPerClient = 0;
    // Niceness of every FFmpeg child, so playback never starves the server.
    int niceness = 10;
    // The media helper that finds key frames in a file's index (lumora_media_probe); empty: the
    // one LUMORA_MEDIA_PROBE names, else the one the app carries.
    QString mediaHelper;
    // The conversions running, shared by every stream; MediaStreamRoutes makes it when absent.
    std::shared_ptr<ConversionLimit> conversions;
};

// One short FFmpeg job (ffprobe, a subtitle conversion) in a child process of its own: started
// under the media children's policy (ChildProcessPolicy::forMedia) with no standard input, ended
// when it overruns its time or its output limit, and killed when its owner goes, without waiting
// for it. Media parsing never runs in the app.
class MediaTool : public QObject {
public:
    struct Result {
        bool succeeded = false; // ended by itself with status 0 within its limits
        bool timedOut = false;
        QByteArray output;
        // The last few KiB of standard error, for the reason given to the viewer.
        QByteArray errors;
    };
    using Done = std::function<void(const Result&)>;

    // `done` is called once, on the event loop, unless `parent` (the request's connection) goes
    // first; the tool then dies with it and its process is killed.
    static MediaTool* run(QObject* parent, const QString& program, const QStringList& arguments,
                          std::chrono::milliseconds limit, qint64 outputLimit, int niceness, Done done);

    ~MediaTool() override;

    // The last line FFmpeg wrote on standard error, without its "[demuxer @ 0x...]" prefix.
    static QString lastErrorLine(const QByteArray& errors);
    // The same, for a viewer: FFmpeg names its input `path`, which is given as `name` (the name
    // the viewer knows it by), and nothing of the server's folders is shown.
    static QString lastErrorLine(const QByteArray& errors, const QString& path, const QString& name);

private:
    MediaTool(QObject* parent, qint64 outputLimit, Done done);
    void _finish(bool timedOut);

    QProcess* _process;
    QTimer* _deadline;
    const qint64 _outputLimit;
    Done _done;
    Result _result;
    bool _finished = false;
};

} // namespace lumora
