#include "core/server_gui/server_cubit.hpp"

#include <exception>
#include <utility>

#include <QCoro/QCoroTimer>

#include "base/application_exception.hpp"
#include "configs/constants.hpp"
#include "services/client_module/client_module.hpp"
#include "services/file_service/file_service.hpp"
#include "services/network_discovery/network_discovery.hpp"
#include "services/storages/profile_storage/server_state_storage.hpp"
#include "services/video/video_server.hpp"
#include "services/web_player/web_player.hpp"
#include "services/web_socket_server/web_socket_server.hpp"
#include "utils/logger.hpp"
#include "utils/open_file_limit.hpp"
#include "utils/server_app.hpp"
#include "web_port/web_port.hpp"

namespace lumora {

ServerCubit::ServerCubit(std::shared_ptr<FileService> fileService, std::unique_ptr<NetworkDiscovery> networkDiscovery,
                         std::unique_ptr<WebSocketServer> webSocketServer, std::unique_ptr<VideoServer> videoServer,
                         std::shared_ptr<ServerStateStorage> storage, std::shared_ptr<WebPort> webPort,
                         std::shared_ptr<LibraryService> library)
    : BaseCubit(ServerState()),
      _fileService(std::move(fileService)),
      _library(library ? std::move(library) : std::make_shared<LibraryService>(_fileService)),
      _networkDiscovery(std::move(networkDiscovery)),
      _webSocketServer(std::move(webSocketServer)),
      _webPort(std::move(webPort)),
      _videoServer(std::move(videoServer)),
      _storage(std::move(storage)),
      _mirrored(_library->listing())
{
    _libraryListening = _library->listen([this](const LibraryService::Listing& listing) { _libraryChanged(listing); });
    // Browsers open their room connections on the web port.
    _webPort->setUpgradeHandler(
        [this](QTcpSocket* socket, const HttpRequestHead& head) { _webSocketServer->takeUpgrade(socket, head); });
    _videoServer->setFailureHandler([this](const std::string& text) {
        // Finished tasks go; a failure comes at most once per proxy start.
        _failureStops.remove_if([](const QCoro::Task<void>& task) { return task.isReady(); });
        _failureStops.push_back(_endServingAfterProxyFailure(text));
    });
}

ServerCubit::~ServerCubit()
{
    _library->unlisten(_libraryListening);
    // The port may outlive the controller; nothing may reach the sessions through it any more.
    _webPort->close();
    _webPort->setUpgradeHandler({});
}

void ServerCubit::_emitWith(const ServerState::Changes& changes)
{
    emit(state().copyWith(changes));
}

// The public commands are plain functions handing exactly typed values to their coroutines:
// g++ 12 may destroy twice a by-value coroutine argument converted from a temporary at the call.
QCoro::Task<void> ServerCubit::init(ErrorCallback onError)
{
    return _init(std::move(onError));
}

QCoro::Task<void> ServerCubit::pickVideoDirectory(std::optional<std::string> path)
{
    return _pickVideoDirectory(std::move(path));
}

QCoro::Task<void> ServerCubit::start(ErrorCallback onError)
{
    return _start(std::move(onError));
}

QCoro::Task<void> ServerCubit::_init(ErrorCallback onError)
{
    _emitWith({.status = StateStatus::loaded});
    // Each guarded task is made in its own statement and then awaited: g++ 12 destroys the
    // captures of a temporary lambda inside a co_await expression twice.
    auto restore = safeAction([this, onError]() -> QCoro::Task<void> {
        const auto stored = co_await _storage->getState();
        if (!stored) co_return;
        _emitWith({.currentDirectory = stored->currentDirectory()});
        if (!state().currentDirectory()) co_return;
        co_await pickVideoDirectory(state().currentDirectory());
        if (stored->launched()) co_await start(onError);
    });
    co_await std::move(restore);
}

QCoro::Task<void> ServerCubit::_pickVideoDirectory(std::optional<std::string> path)
{
    _library->beginPick();
    auto pick = safeAction([this, path]() -> QCoro::Task<void> {
        _emitWith({.status = StateStatus::refresh});
        std::optional<std::string> folder = path;
        if (!folder) folder = co_await _fileService->getDirectoryPath();
        _emitWith({.status = StateStatus::loaded});
        if (!folder) co_return;
        _emitWith({.currentDirectory = *folder});
        // The library publishes the folder's video entries, their descriptions not yet made.
        auto opening = _library->open(*folder);
        co_await std::move(opening);
    });
    co_await std::move(pick);
    _updateStore();
    // Describing fails for no entry: one that cannot be described is logged and left out.
    co_await _library->describe();
    _library->endPick();
    co_await _startVideoServer(_serverAddress);
}

void ServerCubit::_libraryChanged(const LibraryService::Listing& listing)
{
    // Only what changed goes into the state: an unchanged list keeps its identity there.
    ServerState::Changes changes;
    if (listing.files != _mirrored.files) changes.files = *listing.files;
    if (listing.videos != _mirrored.videos)
        changes.videoFiles = listing.videos ? std::optional(*listing.videos) : std::optional<ServerState::VideoFiles>();
    if (listing.describing != _mirrored.describing) changes.recognizeFiles = listing.describing;
    if (listing.available != _mirrored.available) changes.folderAvailable = listing.available;
    _mirrored = listing;
    _emitWith(changes);
}

QCoro::Task<void> ServerCubit::_start(ErrorCallback onError)
{
    auto launch = safeAction([this, onError]() -> QCoro::Task<void> {
        if (!state().currentDirectory()) {
            if (onError) onError(kNoDirectoryMessage);
            co_return;
        }
        _emitWith({.status = StateStatus::refresh});
        _port = AppConstants::getRandomPort();
        const auto port = *_port;
        _serverAddress = co_await retrieveIPAddress();
        WebSocketServer::SessionCallback onConnect = [this](const auto& session) { _clientConnect(session); };
        WebSocketServer::SessionCallback onDisconnect = [this](const auto& session) { _clientDisconnect(session); };
        auto listening = _webSocketServer->start(_serverAddress->address(), port, onConnect, onDisconnect);
        co_await std::move(listening);
        auto announced = _networkDiscovery->startBroadcasting(*_serverAddress, port);
        co_await std::move(announced);
        // The web player is an extra: serving goes on without it when no port can be had, and
        // gets it once descriptors are back when that was what it lacked.
        const std::uint64_t run = ++_servingRuns;
        const std::optional<std::string> webPlayerUrl = _openWebPort();
        if (!webPlayerUrl && descriptorsRanOut()) {
            _webPortRetries.remove_if([](const QCoro::Task<void>& task) { return task.isReady(); });
            _webPortRetries.push_back(_openWebPortOnceDescriptorsAreBack(run));
        }
        _emitWith({.status = StateStatus::loaded, .serverRunning = true, .webPlayerUrl = webPlayerUrl});
    });
    co_await std::move(launch);
    _updateStore();
    co_await _startVideoServer(_serverAddress);
}

std::optional<std::string> ServerCubit::_openWebPort()
{
    const auto webPort = _webPort->open(_serverAddress->address(), _preferredWebPort);
    if (!webPort) return std::nullopt;
    std::string url = WebPlayer::url(_serverAddress->address(), *webPort).toStdString();
    logger.i("Web player: " + url);
    return url;
}

QCoro::Task<void> ServerCubit::_openWebPortOnceDescriptorsAreBack(std::uint64_t run)
{
    const std::weak_ptr<const bool> alive = _alive;
    logger.w("The web player's port is opened once files can be opened again.");
    for (;;) {
        co_await QCoro::sleepFor(kRetryInterval);
        if (alive.expired() || run != _servingRuns) co_return;
        if (descriptorsRanOut()) continue;
        if (const auto url = _openWebPort()) {
            _emitWith({.webPlayerUrl = *url});
            co_return;
        }
        // Failed for another reason: serving goes on without the web player, as at the start.
        if (!descriptorsRanOut()) co_return;
    }
}

QCoro::Task<void> ServerCubit::_startVideoServer(std::optional<ServerAddress> address)
{
    const auto folder = state().currentDirectory();
    if (!folder) co_return;
    const auto& registration = _networkDiscovery->registration();
    if (!registration) co_return;
    const std::string host = address ? address->text().toStdString() : "0.0.0.0";
    const std::string identifier = registration->identifier().toStdString();
    const std::uint64_t attempt = ++_videoStarts;
    const std::weak_ptr<const bool> alive = _alive;
    // Without a proxy no client ever gets a link: a start that fails for want of descriptors is
    // tried again until they come back; any other failure while serving ends serving, so the
    // server is never announced without a link to give.
    bool reported = false;
    for (;;) {
        std::string failure;
        std::exception_ptr thrown;
        bool transient = false;
        try {
            VideoServer::LinkCallback onLink = [this](const std::string& link) { _linkHandler(link); };
            auto starting = _videoServer->start1(*folder, host, identifier, std::move(onLink));
            co_await std::move(starting);
            co_return;
        } catch (const std::exception& error) {
            failure = error.what();
            thrown = std::current_exception();
            transient = descriptorsRanOut();
        }
        if (alive.expired() || attempt != _videoStarts) co_return;
        if (!transient) {
            if (state().serverRunning()) {
                logger.e("The video proxy cannot start: " + failure);
                co_await _endServingAfterProxyFailure(failure);
            } else {
                auto report = safeAction([thrown]() -> QCoro::Task<void> {
                    std::rethrow_exception(thrown);
                    co_return;
                });
                co_await std::move(report);
            }
            co_return;
        }
        if (!reported) {
            reported = true;
            const std::string text = "The video proxy cannot start while no more files can be opened (" + failure
                                     + "); it is started once they can.";
            logger.w(text);
            auto report = safeAction([text]() -> QCoro::Task<void> {
                throw ApplicationException(text);
                co_return;
            });
            co_await std::move(report);
        }
        // Tried again only once a descriptor is free, so the log does not fill while none is.
        do {
            co_await QCoro::sleepFor(kRetryInterval);
            if (alive.expired() || attempt != _videoStarts) co_return;
        } while (descriptorsRanOut());
    }
}

QCoro::Task<void> ServerCubit::_endServingAfterProxyFailure(std::string text)
{
    if (state().serverRunning()) {
        try {
            co_await stop();
        } catch (const std::exception& error) {
            logger.e("Stopping after the video proxy failed did not finish", error);
        }
    }
    auto report = safeAction([text]() -> QCoro::Task<void> {
        throw ApplicationException(text);
        co_return;
    });
    co_await std::move(report);
}

void ServerCubit::_linkHandler(const std::string& link)
{
    _emitWith({.linkToVideo = link});
}

QCoro::Task<void> ServerCubit::stop()
{
    _emitWith({.status = StateStatus::refresh});
    co_await shutdown();
    _emitWith({.status = StateStatus::loaded, .serverRunning = false, .webPlayerUrl = std::optional<std::string>()});
    _updateStore();
}

QCoro::Task<void> ServerCubit::shutdown()
{
    // All three run at once (tasks start eagerly; the proxy's end is requested at once); the first
    // failure is raised once all have ended.
    ++_videoStarts;
    ++_servingRuns;
    _webPort->close();
    QCoro::Task<void> stops[] = {_webSocketServer->stop(), _networkDiscovery->stopBroadcasting()};
    std::exception_ptr failure;
    try {
        _videoServer->stop();
    } catch (...) {
        failure = std::current_exception();
    }
    for (auto& task : stops) {
        try {
            co_await task;
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

void ServerCubit::_updateStore()
{
    const ServerStateStoreModel record(state().serverRunning(), state().currentDirectory());
    // Not awaited: the storage applies writes in the order they are issued and absorbs failures.
    _storage->saveState(record);
}

void ServerCubit::_clientConnect(const std::shared_ptr<ClientModule>& session)
{
    _emitWith({.clientModules = _webSocketServer->clientModules()});
    session->setServerHandlers([this] { return _getFiles(); }, [this] { return _setServerHandlers(); },
                               [this] { _moduleUpdated(); });
}

void ServerCubit::_clientDisconnect(const std::shared_ptr<ClientModule>&)
{
    _emitWith({.clientModules = _webSocketServer->clientModules(), .uniqueKey = UniqueKey()});
}

void ServerCubit::_moduleUpdated()
{
    _emitWith({.uniqueKey = UniqueKey()});
}

QCoro::Task<RoomModel::SharedVideoFiles> ServerCubit::_getFiles()
{
    const std::weak_ptr<const bool> alive = _alive;
    while (!alive.expired()) {
        if (const auto& videos = state().sharedVideoFiles()) co_return videos;
        co_await QCoro::sleepFor(kPollInterval);
    }
    co_return RoomModel::SharedVideoFiles();
}

QCoro::Task<std::optional<std::string>> ServerCubit::_setServerHandlers()
{
    const std::weak_ptr<const bool> alive = _alive;
    while (!alive.expired()) {
        if (state().linkToVideo()) co_return *state().linkToVideo();
        co_await QCoro::sleepFor(kPollInterval);
    }
    co_return std::nullopt;
}

} // namespace lumora
