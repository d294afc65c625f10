#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QHostAddress>
#include <QObject>
#include <QCoro/QCoroTask>

#include "services/media_server/tv_library.hpp"

namespace lumora {

class TvDeviceThread;

// The TV media server (UPnP AV / DLNA) as the app sees it: it follows serving (the chosen
// address while the server runs), takes the library as TvLibrary snapshots and says whether TVs
// can see it. GUPnP runs in a thread of its own with its own GLib main context, so a slow disk, a
// large Browse or a flood from a control point never reaches the app's event loop; that thread
// and GUPnP come from a module (TvDeviceModule) loaded when serving first starts with TVs on.
// The protocol: docs/protocols/tv-media-server.md.
class TvMediaServer {
public:
    enum class Visibility { off, starting, visible, failed };
    struct Status {
        Visibility visibility = Visibility::off;
        // "Lumora - <computer name>", as TVs list it.
        std::string friendlyName;
        // The device description's URL while TVs can see it.
        std::string url;
        // Why it is off ("turned off") or failed, or, while starting, why it waits (no descriptor
        // to spare).
        std::string reason;
        bool operator==(const Status&) const = default;
    };
    using Listener = std::function<void(const Status&)>;

    // A start that fails for want of descriptors (a flood of connections, the system's table
    // full) is tried again, first after kFirstRetry, then twice as long each time up to
    // kLongestRetry, and only while a descriptor is free, until it succeeds or serving stops.
    static constexpr std::chrono::milliseconds kFirstRetry{250};
    static constexpr std::chrono::milliseconds kLongestRetry{4000};

    // The folder `stateFolder` names at each start keeps the device's identity (its UDN) across
    // restarts; `enabled` false (the preference, --no-dlna) keeps it off whatever serving does.
    // `modulePath`: the module's absolute path; empty: the program's own (TvDeviceModule). When
    // it cannot be loaded, TVs cannot see the server and the status says why.
    TvMediaServer(std::function<std::string()> stateFolder, bool enabled, std::string modulePath = {});
    // Says byebye if serving, and waits for the thread to end.
    ~TvMediaServer();
    TvMediaServer(const TvMediaServer&) = delete;
    TvMediaServer& operator=(const TvMediaServer&) = delete;

    bool enabled() const { return _enabled; }
    // Serving as the controller has it: the chosen address while serving, nothing otherwise.
    void follow(bool serving, std::optional<QHostAddress> address);
    void setLibrary(TvLibrary library);
    // How the videos' own text subtitle tracks become SubRip, called on the app's event loop; from
    // the next start on. Without one only the SubRip files beside the videos are offered.
    void setSubtitleConversion(TvSubtitleConversion convert);
    // Says byebye and ends the thread now: for the app's end (Exit, SIGTERM).
    void stopNow();

    const Status& status() const { return _status; }
    int listen(Listener listener);
    void unlisten(int handle);

private:
    // Throws std::runtime_error when the module cannot be loaded.
    void _load();
    QCoro::Task<void> _start(QHostAddress address);
    void _attempt(std::uint64_t generation, const std::string& name, const QHostAddress& address,
                  std::chrono::milliseconds nextRetry);
    void _failed(std::uint64_t generation, const std::string& name, const QHostAddress& address,
                 const std::string& reason, bool outOfDescriptors, std::chrono::milliseconds nextRetry);
    void _retry(std::uint64_t generation, const std::string& name, const QHostAddress& address,
                std::chrono::milliseconds delay);
    void _setStatus(Status status);

    std::function<std::string()> _stateFolder;
    TvSubtitleConversion _convertSubtitle;
    bool _enabled;
    std::optional<QHostAddress> _serving;
    std::uint64_t _generation = 0;
    Status _status;
    std::map<int, Listener> _listeners;
    int _nextHandle = 0;
    // Starts under way, kept until they finish.
    std::list<QCoro::Task<void>> _starting;
    // Receives what the thread reports, on the app's event loop; gone with the server.
    std::unique_ptr<QObject> _receiver = std::make_unique<QObject>();
    std::string _modulePath;
    // The UPnP side, from the module, once serving first started; the library waits for it.
    std::unique_ptr<TvDeviceThread> _device;
    std::optional<TvLibrary> _library;
    bool _ended = false;
    std::shared_ptr<const bool> _alive = std::make_shared<const bool>(true);
};

} // namespace lumora
