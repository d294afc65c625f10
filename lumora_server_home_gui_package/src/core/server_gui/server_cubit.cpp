#include "core/server_gui/server_cubit.hpp"

#include <unordered_map>
#include <utility>

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>

#include "base/application_exception.hpp"
#include "configs/constants.hpp"
#include "services/client_module/client_module.hpp"
#include "services/file_service/file_service.hpp"
#include "services/file_service/folder_watcher.hpp"
#include "services/network_discovery/network_discovery.hpp"
#include "services/storages/profile_storage/server_state_storage.hpp"
#include "services/video/video_server.hpp"
#include "services/web_player/web_player.hpp"
#include "services/web_socket_server/web_socket_server.hpp"
#include "web_port/web_port.hpp"
#include "utils/logger.hpp"
#include "utils/server_app.hpp"
#include "utils/video_file_extension.hpp"

namespace lumora {

ServerCubit::ServerCubit(std::unique_ptr<FileService> fileService, std::unique_ptr<NetworkDiscovery> networkDiscovery,
                         std::unique_ptr<WebSocketServer> webSocketServer, std::unique_ptr<VideoServer> videoServer,
                         std::shared_ptr<ServerStateStorage> storage, std::shared_ptr<WebPort> webPort)
    : BaseCubit(ServerState()),
      _fileService(std::move(fileService)),
      _networkDiscovery(std::move(networkDiscovery)),
      _webSocketServer(std::move(webSocketServer)),
      _videoServer(std::move(videoServer)),
      _storage(std::move(storage)),
      _webPort(std::move(webPort))
{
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
    // The port may outlive the controller; nothing may reach the sessions through it any more.
    _webPort->close();
    _webPort->setUpgradeHandler({});
}

void ServerCubit::_emitWith(const ServerState::Changes& changes)
{
    const auto videoFiles = state().sharedVideoFiles();
    emit(state().copyWith(changes));
    // Most states change other things (connections, flags): the list is read again only when new.
    if (state().sharedVideoFiles() != videoFiles) {
        std::vector<std::string> paths;
        if (const auto* files = state().videoFiles()) {
            paths.reserve(files->size());
            for (const auto& file : *files) paths.push_back(file.path());
        }
        _servedVideos.setPaths(paths);
    }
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
    ++_picking;
    ++_picks;
    auto pick = safeAction([this, path]() -> QCoro::Task<void> {
        _emitWith({.status = StateStatus::refresh});
        std::optional<std::string> folder = path;
        if (!folder) folder = co_await _fileService->getDirectoryPath();
        _emitWith({.status = StateStatus::loaded});
        if (!folder) co_return;
        _emitWith({.currentDirectory = *folder});
        // Watched before it is read, so that nothing changing meanwhile goes unseen.
        _watchFolder(*folder);
        const auto entries = co_await _fileService->getFilesByDirectory(*folder);
        ServerState::Files files;
        for (const auto& entry : entries)
            if (VideoFileExtension::isVideoFile(entry.path))
                files.push_back(std::make_shared<const FolderEntry>(entry));
        _emitWith({.files = std::move(files), .videoFiles = std::optional<ServerState::VideoFiles>()});
    });
    co_await std::move(pick);
    _updateStore();
    co_await _refreshVideoFiles();
    _pickDone();
    co_await _startVideoServer(_serverAddress);
}

void ServerCubit::_watchFolder(const std::string& folder)
{
    _watcher.reset();
    _rescanWanted = _rescanEverything = false;
    _watcher = _fileService->watchFolder(folder, {.changed = [this] { _folderChanged(); },
                                                  .availability = [this](bool there) { _folderAvailability(there); }});
}

void ServerCubit::_pickDone()
{
    if (--_picking > 0 || !_watcher) return;
    if (!_watcher->available()) {
        _publishFolderMissing();
        return;
    }
    _emitWith({.folderAvailable = true});
    if (_rescanWanted) _folderChanged();
}

void ServerCubit::_folderChanged()
{
    _rescanWanted = true;
    if (_picking || _rescanning) return;
    // Owned by the controller's life: it gives up once the controller is gone.
    auto rescan = _rescan();
}

void ServerCubit::_folderAvailability(bool available)
{
    if (_picking) return; // the pick publishes what it finds when it is done
    if (!available) {
        _publishFolderMissing();
        return;
    }
    logger.i("The video folder " + state().currentDirectory().value_or("") + " is there again.");
    _folderChanged();
}

void ServerCubit::_publishFolderMissing()
{
    // Clients keep being answered, with an empty list, until the folder is back.
    logger.w("The video folder " + state().currentDirectory().value_or("") + " is not there any more.");
    _rescanWanted = false;
    _emitWith({.files = ServerState::Files(), .videoFiles = ServerState::VideoFiles(), .folderAvailable = false});
}

QCoro::Task<void> ServerCubit::_rescan()
{
    const std::weak_ptr<const bool> alive = _alive;
    _rescanning = true;
    while (_rescanWanted && !_picking && _watcher && _watcher->available() && state().currentDirectory()) {
        _rescanWanted = false;
        ++_rescans;
        const std::string folder = *state().currentDirectory();
        const std::size_t picks = _picks;
        // Only entries seen changing are described again; the others keep their records.
        FolderWatcher::Changes changes = _watcher->takeChanges();
        changes.everything = changes.everything || std::exchange(_rescanEverything, false);
        // What is read here is published only if no pick came in between and the folder is still there.
        const auto overtaken = [&] { return _picks != picks || _picking || !_watcher || !_watcher->available(); };
        std::vector<FolderEntry> entries;
        try {
            auto listing = _fileService->getFilesByDirectory(folder);
            entries = co_await std::move(listing);
        } catch (...) {
            // Logged by the service; a folder going away is reported by the watcher.
            if (alive.expired()) co_return;
            _rescanEverything = true;
            continue;
        }
        if (alive.expired()) co_return;
        if (overtaken()) {
            _rescanWanted = _rescanEverything = true;
            continue;
        }

        // Entries still being written keep what was offered for them before, if anything; entries
        // unchanged keep their identity, so the list changes only where the folder did.
        std::unordered_map<std::string_view, const std::shared_ptr<const FolderEntry>*> offered;
        for (const auto& entry : state().files()) offered.emplace(entry->path, &entry);
        std::unordered_map<std::string_view, const VideoFileModel*> offeredVideos;
        if (const auto* videos = state().videoFiles())
            for (const auto& video : *videos) offeredVideos.emplace(video.path(), &video);
        const std::size_t nameAt = folder.ends_with('/') ? folder.size() : folder.size() + 1;
        struct Pick {
            std::shared_ptr<const FolderEntry> entry;
            std::optional<VideoFileModel> keptVideo;
            bool describe = true;
        };
        std::vector<Pick> picked;
        for (auto& entry : entries) {
            if (!VideoFileExtension::isVideoFile(entry.path)) continue;
            const auto before = offered.find(entry.path);
            const std::string_view name = std::string_view(entry.path).substr(nameAt);
            const auto video = offeredVideos.find(entry.path);
            const auto keep = [&] {
                picked.push_back({*before->second,
                                  video == offeredVideos.end() ? std::nullopt : std::optional(*video->second), false});
            };
            if (_watcher->isBeingWritten(name)) {
                if (before != offered.end()) keep();
                continue;
            }
            const bool same = before != offered.end() && **before->second == entry;
            const bool untouched =
                !changes.everything && (changes.names.empty() || !changes.names.contains(std::string(name)));
            if (same && untouched && video != offeredVideos.end()) {
                keep();
                continue;
            }
            picked.push_back({same ? *before->second : std::make_shared<const FolderEntry>(std::move(entry))});
        }

        QElapsedTimer describing;
        describing.start();
        bool slowShown = false;
        ServerState::Files files;
        ServerState::VideoFiles videos;
        files.reserve(picked.size());
        videos.reserve(picked.size());
        for (auto& pick : picked) {
            files.push_back(pick.entry);
            if (!pick.describe) {
                if (pick.keptVideo) videos.push_back(std::move(*pick.keptVideo));
                continue;
            }
            auto describe = VideoFileExtension::videoFile(*pick.entry);
            auto video = co_await std::move(describe);
            if (alive.expired()) co_return;
            if (overtaken()) break;
            if (video) videos.push_back(std::move(*video));
            if (!slowShown && describing.elapsed() >= kSlowRescan.count()) {
                slowShown = true;
                _emitWith({.recognizeFiles = true});
            }
        }
        if (overtaken()) {
            if (slowShown) _emitWith({.recognizeFiles = false});
            _rescanWanted = _rescanEverything = true;
            continue;
        }
        const auto* before = state().videoFiles();
        const bool same = state().folderAvailable() && before && *before == videos && state().files() == files;
        logger.i("Read the video folder " + folder + " again: " + std::to_string(videos.size()) + " videos"
                 + (same ? ", nothing changed." : "."));
        if (same) {
            if (slowShown) _emitWith({.recognizeFiles = false});
            continue;
        }
        // One state: the window and the next rooms see the new list whole; rooms already sent
        // keep the list they were given.
        _emitWith({.files = std::move(files),
                   .videoFiles = std::move(videos),
                   .recognizeFiles = false,
                   .folderAvailable = true});
    }
    _rescanning = false;
}

QCoro::Task<void> ServerCubit::_refreshVideoFiles()
{
    ServerState::VideoFiles described;
    _emitWith({.recognizeFiles = true});
    const ServerState::Files files = state().files();
    for (const auto& entry : files) {
        auto describe = safeAction([&described, entry]() -> QCoro::Task<void> {
            if (auto video = co_await VideoFileExtension::videoFile(*entry)) described.push_back(std::move(*video));
        });
        co_await std::move(describe);
    }
    _emitWith({.videoFiles = std::move(described), .recognizeFiles = false});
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
        // The web player is an extra: serving goes on without it when no port can be had.
        std::optional<std::string> webPlayerUrl;
        if (const auto webPort = _webPort->open(_serverAddress->address(), _preferredWebPort)) {
            webPlayerUrl = WebPlayer::url(_serverAddress->address(), *webPort).toStdString();
            logger.i("Web player: " + *webPlayerUrl);
        }
        _emitWith({.status = StateStatus::loaded, .serverRunning = true, .webPlayerUrl = webPlayerUrl});
    });
    co_await std::move(launch);
    _updateStore();
    co_await _startVideoServer(_serverAddress);
}

QCoro::Task<void> ServerCubit::_startVideoServer(std::optional<ServerAddress> address)
{
    const auto folder = state().currentDirectory();
    if (!folder) co_return;
    const auto& registration = _networkDiscovery->registration();
    if (!registration) co_return;
    const std::string host = address ? address->text().toStdString() : "0.0.0.0";
    std::string identifier = registration->identifier().toStdString();
    // A proxy that cannot be started or never listens is reported in the window, not left as a
    // link to nothing.
    auto launched =
        safeAction([this, folder = *folder, host, identifier = std::move(identifier)]() -> QCoro::Task<void> {
            VideoServer::LinkCallback onLink = [this](const std::string& link) { _linkHandler(link); };
            auto starting = _videoServer->start1(folder, host, identifier, std::move(onLink));
            co_await std::move(starting);
        });
    co_await std::move(launched);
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
