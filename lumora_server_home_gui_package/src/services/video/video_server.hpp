#pragma once

#include <cstdint>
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
// on the next start1() and when this object goes away.
class VideoServer {
public:
    using LinkCallback = std::function<void(const std::string& link)>;

    explicit VideoServer(std::shared_ptr<ScriptService> scriptService = std::make_shared<ScriptService>());
    VideoServer(const VideoServer&) = delete;
    VideoServer& operator=(const VideoServer&) = delete;
    ~VideoServer();

    // Starts a proxy instance for the folder on a free port of the host address, ending the
    // earlier one, then reports the new link. Completes once the instance has started and the link
    // has been reported, or without a link when a later start1() or stop() came first. Fails when
    // no port can be had or the program cannot be started.
    QCoro::Task<void> start1(std::string folder, std::string host, std::string identifier, LinkCallback onLink);

    // Ends the running instance (terminate request) and logs "Video server (<link>) stopped.".
    void stop();

    const std::string& videoLink() const { return _videoLink; }
    // The process id of the running instance, if one runs.
    std::optional<std::int64_t> proxyProcessId() const;

private:
    void _endProxy(std::unique_ptr<QProcess> process);

    std::shared_ptr<ScriptService> _scriptService;
    std::unique_ptr<QTcpServer> _portProbe;
    std::string _videoLink;
    std::unique_ptr<QProcess> _proxyInstance;
    // Counts starts and stops, so a start overtaken while it waited for its program gives it up.
    std::uint64_t _generation = 0;
    // Instances asked to end, kept until they have; destroyed with this object, which kills them.
    QObject _endingProxies;
};

} // namespace lumora
