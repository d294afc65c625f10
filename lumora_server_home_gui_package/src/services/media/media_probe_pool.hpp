#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

class QProcess;
class QTimer;

namespace lumora {

// min(4, cores): the helpers decode a few frames each, which is CPU work.
int defaultMediaHelpers();

// How a MediaProbePool runs its helpers.
struct MediaProbeOptions {
    // Empty: the program LUMORA_MEDIA_PROBE names, else the helper the app carries.
    QString program;
    int workers = defaultMediaHelpers();
    std::chrono::milliseconds timeLimit = std::chrono::seconds(20);
    // Idle helpers end after this long without work (they hold a few MB each).
    std::chrono::milliseconds idleTime = std::chrono::seconds(30);
};

// A few long-lived media helper processes (lumora_media_probe), each handed one file at a time
// once it has said it is ready ({"ready":true}, its first line).
// Each file has a time limit: a helper that takes longer, crashes or answers nonsense is ended,
// the file is reported as failed, and a fresh helper takes the next file, so a hostile file can
// only cost a helper. The helpers run at a lowered priority, and end when the app ends.
class MediaProbePool : public QObject {
public:
    enum class Outcome {
        // The helper answered (its answer may still say the file cannot be read).
        answered,
        // The helper took longer than the limit, crashed or answered nonsense on this file.
        failed,
        // No helper could be started: nothing is known of the file itself.
        unavailable,
    };
    using Callback = std::function<void(const std::string& path, Outcome outcome, const nlohmann::json& answer)>;

    // Names a helper program to run instead of the carried one (tests use stand-ins that hang).
    static constexpr const char* kProgramVariable = "LUMORA_MEDIA_PROBE";

    using Options = MediaProbeOptions;

    MediaProbePool(Options options, Callback callback);
    ~MediaProbePool() override;

    // Reads `path`; its picture goes to `thumbnailPath`. The callback hears of it later, on the
    // event loop, exactly once unless cancel() drops it first.
    void submit(const std::string& path, const QString& thumbnailPath);
    // Asks the helper something else of `path`: the request is `fields` (an object) with the path
    // added. The callback hears of it as of a file submitted.
    void ask(const std::string& path, nlohmann::json fields);
    // Starts a helper now unless one is running, so the first file given does not wait for it to
    // start; it ends when idle as any other.
    void warm();
    // Drops files not yet handed to a helper.
    void cancelQueued(const std::function<bool(const std::string& path)>& drop);

    std::size_t queued() const { return _queue.size(); }
    std::size_t busy() const;
    // Helper processes started so far, and files handed to helpers.
    std::size_t launches() const { return _launches; }
    std::size_t filesSent() const { return _filesSent; }

    // The program a new helper runs: the variable's, else the carried helper unpacked into the
    // app's private temporary folder (written only when missing or different).
    static QString helperProgram();

private:
    struct Job {
        std::string path;
        QString thumbnailPath;
        // A request other than the details, when not null.
        nlohmann::json fields;
    };
    struct Worker {
        QProcess* process = nullptr;
        QTimer* deadline = nullptr;
        std::optional<Job> job;
        QByteArray output;
        // It has said {"ready":true}, its first line.
        bool ready = false;
    };

    void _dispatch();
    void _failQueued();
    void _startFailed(Worker& worker, const std::string& why);
    bool _startHelper(Worker& worker);
    void _send(Worker& worker, Job job);
    void _readAnswers(Worker& worker);
    void _helperEnded(Worker& worker, QProcess* process);
    void _finish(Worker& worker, Outcome outcome, const nlohmann::json& answer, bool retire = false);
    void _retire(Worker& worker);
    void _scheduleIdleEnd();

    Options _options;
    Callback _callback;
    QString _program;
    std::vector<std::unique_ptr<Worker>> _workers;
    std::deque<Job> _queue;
    QTimer* _idle;
    std::size_t _launches = 0;
    std::size_t _filesSent = 0;
    bool _warnedUnavailable = false;
};

} // namespace lumora
