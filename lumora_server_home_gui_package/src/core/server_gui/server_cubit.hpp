#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QtGlobal>
#include <QCoro/QCoroTask>

#include "base/base_cubit.hpp"
#include "core/server_gui/server_state.hpp"
#include "models/message/room/room_model.hpp"
#include "services/library/library_service.hpp"
#include "services/web_player/web_player.hpp"
#include "utils/server_address.hpp"

namespace lumora {

class ClientModule;
class FileService;
class NetworkDiscovery;
class ServerStateStorage;
class VideoServer;
class WebPort;
class WebSocketServer;

// The server controller: chooses the video folder, starts and stops serving (client server,
// announcement, video proxy), restores what was stored, and answers the client sessions. Which
// videos the folder holds is the library's; the controller's state mirrors what it publishes.
class ServerCubit : public BaseCubit<ServerState> {
public:
    using ErrorCallback = std::function<void(const std::string&)>;

    static constexpr std::chrono::milliseconds kPollInterval{600};
    // A proxy or web port that cannot open while the process has no descriptors to spare is tried
    // again this often.
    static constexpr std::chrono::milliseconds kRetryInterval{1000};
    static constexpr const char* kNoDirectoryMessage = "Please select a video directory before starting the server.";

    // Without a library, the controller keeps one of its own over `fileService`.
    ServerCubit(std::shared_ptr<FileService> fileService, std::unique_ptr<NetworkDiscovery> networkDiscovery,
                std::unique_ptr<WebSocketServer> webSocketServer, std::unique_ptr<VideoServer> videoServer,
                std::shared_ptr<ServerStateStorage> storage, std::shared_ptr<WebPort> webPort,
                std::shared_ptr<LibraryService> library = nullptr);
    ~ServerCubit() override;

    // Restores the stored folder and, if the server was running when it was stored, starts it.
    QCoro::Task<void> init(ErrorCallback onError);
    // Uses `path`, or lets the user choose a folder when none is given.
    QCoro::Task<void> pickVideoDirectory(std::optional<std::string> path = std::nullopt);
    QCoro::Task<void> start(ErrorCallback onError);
    // Not guarded: a failure of one of the three stops reaches the caller once all have ended.
    QCoro::Task<void> stop();
    // Ends serving (client server, announcement, proxy) without recording it, so the stored state
    // still says the server ran and the next launch resumes serving.
    QCoro::Task<void> shutdown();

    // The web port tried first at each start (the web player); 0 takes any free port.
    void setPreferredWebPort(quint16 port) { _preferredWebPort = port; }

    // The address chosen by the last start; never cleared.
    const std::optional<ServerAddress>& serverAddress() const { return _serverAddress; }
    // The port drawn by the last start, for the runner's log and for tests.
    const std::optional<int>& serverPort() const { return _port; }
    // How many times the chosen folder has been read again after a change was seen in it.
    std::size_t rescans() const { return _library->rescans(); }
    // The library whose top level the controller mirrors.
    const std::shared_ptr<LibraryService>& library() const { return _library; }

private:
    QCoro::Task<void> _init(ErrorCallback onError);
    QCoro::Task<void> _pickVideoDirectory(std::optional<std::string> path);
    QCoro::Task<void> _start(ErrorCallback onError);
    void _libraryChanged(const LibraryService::Listing& listing);
    QCoro::Task<void> _startVideoServer(std::optional<ServerAddress> address);
    // The web player's address, or nothing when no port could be opened.
    std::optional<std::string> _openWebPort();
    QCoro::Task<void> _openWebPortOnceDescriptorsAreBack(std::uint64_t run);
    void _linkHandler(const std::string& link);
    // The proxy failed again and again: serving stops, and the window says why.
    QCoro::Task<void> _endServingAfterProxyFailure(std::string text);
    void _updateStore();
    void _clientConnect(const std::shared_ptr<ClientModule>& session);
    void _clientDisconnect(const std::shared_ptr<ClientModule>& session);
    void _moduleUpdated();
    QCoro::Task<RoomModel::SharedVideoFiles> _getFiles();
    QCoro::Task<std::optional<std::string>> _setServerHandlers();
    void _emitWith(const ServerState::Changes& changes);

    std::shared_ptr<FileService> _fileService;
    // Before the client server: the routes it holds look videos up in the library to the end.
    std::shared_ptr<LibraryService> _library;
    std::unique_ptr<NetworkDiscovery> _networkDiscovery;
    std::unique_ptr<WebSocketServer> _webSocketServer;
    // Opened with the server, closed with it; its routes are the composition root's.
    std::shared_ptr<WebPort> _webPort;
    std::unique_ptr<VideoServer> _videoServer;
    std::shared_ptr<ServerStateStorage> _storage;
    int _libraryListening = -1;
    // The library's listing as last mirrored into the state.
    LibraryService::Listing _mirrored;
    std::optional<ServerAddress> _serverAddress;
    std::optional<int> _port;
    // Grows with every proxy start and every stop: a start that is still trying sees it overtaken.
    std::uint64_t _videoStarts = 0;
    // Grows with every start and every stop: a web port still waiting for descriptors gives up.
    std::uint64_t _servingRuns = 0;
    quint16 _preferredWebPort = WebPlayer::kDefaultPort;
    // Waits that outlive the controller (a session still asking) see it expire and give up.
    // Stops after a proxy failure, kept until they have finished.
    std::list<QCoro::Task<void>> _failureStops;
    // Web ports waiting for descriptors, kept until they have finished.
    std::list<QCoro::Task<void>> _webPortRetries;
    std::shared_ptr<const bool> _alive = std::make_shared<const bool>(true);
};

} // namespace lumora
