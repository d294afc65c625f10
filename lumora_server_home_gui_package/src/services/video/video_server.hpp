#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QProcess>
#include <QTcpServer>
#include <QCoro/QCoroTask>

#include "services/scripts/script_service.hpp"

namespace lumora {

// Serves the video folder through one instance of the proxy program and builds the link into it:
// "http://<host>:<port>/<identifier>/video/". At most one instance runs; it is ended on stop(),
// on the next start1() and when this object goes away. An instance that ends without being asked
// to is started again at once on the same port with the same folder and prefix, so the link stays
// valid; after failureLimit such ends and failed restarts within failureWindow it gives up and
// calls the failure handler.
class VideoServer {
public:
    using LinkCallback = std::function<void(const std::string& link)>;
    using FailureCallback = std::function<void(const std::string& text)>;

    // How long an instance may take to accept connections on its port.
    static constexpr std::chrono::milliseconds listenTimeout{5000};
    // A crash loop is given up within a minute, even when each restart waits out listenTimeout;
    // a handful of deaths while people watch is not.
    static constexpr int failureLimit = 10;
    static constexpr std::chrono::seconds failureWindow{60};
    static constexpr const char* failureText = "The video proxy stopped working and could not be restarted.";

    explicit VideoServer(std::shared_ptr<ScriptService> scriptService = std::make_shared<ScriptService>());
    VideoServer(const VideoServer&) = delete;
    VideoServer& operator=(const VideoServer&) = delete;
    ~VideoServer();

    // Starts a proxy instance for the folder on a free port of the host address, ending the
    // earlier one, then reports the new link once the instance accepts connections on that port.
    // Completes once the link has been reported, or without a link when a later start1() or stop()
    // came first. Fails when no port can be had, the program cannot be started, or the instance
    // does not listen within listenTimeout ("The video proxy did not start listening on port N.";
    // that instance is ended).
    QCoro::Task<void> start1(std::string folder, std::string host, std::string identifier, LinkCallback onLink);

    // Called with failureText (also logged as an error) when the served instance stopped working
    // and could not be brought back; the link is dead from then on. At most once per start1().
    void setFailureHandler(FailureCallback onFailure) { _onFailure = std::move(onFailure); }

    // Ends the running instance (terminate request) and logs "Video server (<link>) stopped.".
    void stop();

    const std::string& videoLink() const { return _videoLink; }
    // The process id of the instance that serves the link, while one listens (not while it is
    // being restarted).
    std::optional<std::int64_t> proxyProcessId() const;

private:
    enum class Readiness { listening, failed, abandoned };

    QCoro::Task<Readiness> _untilListening(QProcess* process, quint16 port, std::uint64_t generation);
    void _supervise(QProcess* process, std::uint64_t generation);
    QCoro::Task<void> _restart(std::uint64_t generation);
    // Counts one failure; false once failureLimit of them fall within failureWindow.
    bool _noteFailure();
    void _giveUp();
    void _endProxy(std::unique_ptr<QProcess> process);

    std::shared_ptr<ScriptService> _scriptService;
    std::unique_ptr<QTcpServer> _portProbe;
    std::string _videoLink;
    quint16 _port = 0;
    std::unique_ptr<QProcess> _proxyInstance;
    // Counts starts and stops, so a start overtaken while it waited for its program gives it up.
    std::uint64_t _generation = 0;
    bool _restarting = false;
    std::deque<std::chrono::steady_clock::time_point> _failures;
    FailureCallback _onFailure;
    std::optional<QCoro::Task<void>> _restartTask;
    // Context of the restarts this object schedules: they go with it.
    QObject _supervisor;
    // Instances asked to end, kept until they have; destroyed with this object, which kills them.
    QObject _endingProxies;
    // Lets a coroutine that resumes after this object has gone leave it alone.
    std::shared_ptr<const bool> _alive = std::make_shared<const bool>(true);
};

} // namespace lumora
