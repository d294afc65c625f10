#include "engine/server_engine.hpp"

#include <algorithm>
#include <utility>

#include <QCoreApplication>

#include "core/server_gui/server_cubit.hpp"
#include "hive/hive.hpp"
#include "services/file_service/file_service.hpp"
#include "services/file_service/no_folder_chooser.hpp"
#include "services/library/files_route.hpp"
#include "services/library/library_events_route.hpp"
#include "services/library/library_route.hpp"
#include "services/library/library_service.hpp"
#include "services/media/media_library.hpp"
#include "services/media/media_routes.hpp"
#include "services/media_server/tv_library_feed.hpp"
#include "services/media_server/tv_media_server.hpp"
#include "services/media_server/tv_subtitle_converter.hpp"
#include "services/media_stream/media_stream_routes.hpp"
#include "services/network_discovery/network_discovery.hpp"
#include "services/progress/progress_route.hpp"
#include "services/progress/progress_store.hpp"
#include "services/storages/profile_storage/server_state_storage.hpp"
#include "services/video/video_server.hpp"
#include "services/web_player/web_player.hpp"
#include "services/web_socket_server/web_socket_server.hpp"
#include "web_port/web_port.hpp"

namespace lumora {

ServerEngine::Parts::Parts() = default;
ServerEngine::Parts::~Parts() = default;
ServerEngine::Parts::Parts(Parts&&) noexcept = default;
ServerEngine::Parts& ServerEngine::Parts::operator=(Parts&&) noexcept = default;

ServerEngine::ServerEngine(Parts parts)
{
    if (!parts.files)
        parts.files =
            std::make_shared<FileService>(parts.chooser ? parts.chooser : std::make_shared<NoFolderChooser>());
    if (!parts.announcement) parts.announcement = NetworkDiscovery::forThisServer();
    if (!parts.clientServer) parts.clientServer = std::make_unique<WebSocketServer>();
    if (!parts.videoServer) parts.videoServer = std::make_unique<VideoServer>();
    if (!parts.storage) parts.storage = std::make_shared<ServerStateStorage>();
    _mediaDetails = parts.mediaDetails ? std::move(parts.mediaDetails) : std::make_shared<MediaLibrary>();
    _library = std::make_shared<LibraryService>(parts.files);
    // Browsers get the web player's page, and the routes added below.
    _webPort = std::make_shared<WebPort>();
    _webPort->setFallbackRoute(std::make_shared<WebPlayer>());
    _controller = std::make_unique<ServerCubit>(std::move(parts.files), std::move(parts.announcement),
                                                std::move(parts.clientServer), std::move(parts.videoServer),
                                                std::move(parts.storage), _webPort, _library);
    if (parts.webPort) _controller->setPreferredWebPort(*parts.webPort);

    // The videos' details follow the library; the web port serves them under /media.
    auto follow = MediaRoutes::followVideoLists(_mediaDetails);
    follow(_library->listing());
    _library->listen(std::move(follow));
    _library->listenTree(MediaRoutes::followTree(_mediaDetails));
    _webPort->addRoute(MediaRoutes::kPrefix, std::make_shared<MediaRoutes>(_mediaDetails, _library->servedVideos()));
    // Films the browser cannot play as they are: repackaged streams and their subtitles.
    const auto streams = MediaStreamRoutes::addTo(*_webPort, _library->servedVideos());
    // The whole tree: folders, every video, its changes as they come, and links that outlive a restart.
    _webPort->addRoute(LibraryRoute::kPrefix, std::make_shared<LibraryRoute>(*_library));
    auto events = std::make_shared<LibraryEventsRoute>(*_library);
    _webPort->addRoute(LibraryEventsRoute::kPrefix, events);
    _webPort->addRoute(FilesRoute::kPrefix, std::make_shared<FilesRoute>(*_library, [controller = _controller.get()] {
                           return controller->state().linkToVideo();
                       }));

    // Where each video was left, kept beside the details; open pages and TVs hear of every change.
    _progress = std::make_shared<ProgressStore>(_mediaDetails->cacheFolder());
    _followWithTvServer(std::move(parts.tvServer), parts.tvServerEnabled);
    // TVs take a film's own text subtitles as SubRip, converted as the web player's are.
    _tvSubtitles = std::make_shared<TvSubtitleConverter>(MediaToolSettings{}, streams);
    _tvServer->setSubtitleConversion([weak = std::weak_ptr(_tvSubtitles)](const std::string& file, int track,
                                                                          const std::string& client,
                                                                          std::function<void(TvSubtitleAnswer)> done) {
        if (const auto converter = weak.lock())
            converter->convert(file, track, client, std::move(done));
        else
            done({});
    });
    auto progress = std::make_shared<ProgressRoute>(_progress, [library = _library](const std::string& path) {
        std::string file = library->tree()->absolutePath(path);
        return file.empty() ? std::nullopt : std::optional(std::move(file));
    });
    progress->onChanged([weak = std::weak_ptr(events), tvFeed = std::weak_ptr(_tvFeed)](const std::string& path) {
        if (const auto events = weak.lock()) events->sendProgress(path);
        if (const auto feed = tvFeed.lock()) feed->progressChanged();
    });
    _webPort->addRoute(ProgressRoute::kPrefix, progress);
}

void ServerEngine::_followWithTvServer(std::shared_ptr<TvMediaServer> server, bool enabled)
{
    _tvServer = server ? std::move(server) : std::make_shared<TvMediaServer>([] { return Hive::home(); }, enabled);
    // TVs see the whole tree, with the details the media helpers read.
    _tvFeed = std::make_shared<TvLibraryFeed>(_mediaDetails, [weak = std::weak_ptr(_tvServer)](TvLibrary library) {
        if (const auto server = weak.lock()) server->setLibrary(std::move(library));
    });
    // And where each video was left: "Continue watching" and the positions of the items.
    _tvFeed->followProgress([weak = std::weak_ptr(_progress)] {
        const auto store = weak.lock();
        return store ? store->all() : std::vector<PlaybackProgress>();
    });
    const auto feed = [tvFeed = _tvFeed.get()](const LibraryTree::Snapshot& tree) {
        std::vector<TvLibraryFeed::File> files;
        files.reserve(tree->allVideos().size());
        // Every one of them is in the tree: its path need not be looked up there again.
        const std::string root = tree->root.ends_with('/') ? tree->root : tree->root + '/';
        for (const auto* video : tree->allVideos())
            files.push_back({video->path, root + video->path, std::uint64_t(std::max<std::int64_t>(video->size, 0)),
                             video->modified, video->added});
        std::vector<std::string> emptyFolders;
        for (const auto& [path, folder] : tree->folders)
            if (!path.empty() && tree->summary(path).videos == 0) emptyFolders.push_back(path);
        tvFeed->setFiles(std::move(files), std::move(emptyFolders));
    };
    feed(_library->tree());
    _treeListening = _library->listenTree(feed);
    // It serves while the controller serves, on the address the controller chose.
    _stateListening =
        _controller->listen([server = _tvServer.get(), controller = _controller.get()](const ServerState& state) {
            const auto& address = controller->serverAddress();
            server->follow(state.serverRunning(), address ? std::optional(address->address()) : std::nullopt);
        });
    // Byebye when the program ends (Exit, SIGTERM), before anything it serves from goes.
    if (auto* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, _receiver.get(), [weak = std::weak_ptr(_tvServer)] {
            if (const auto server = weak.lock()) server->stopNow();
        });
}

ServerEngine::~ServerEngine()
{
    // The TV server and its feed go before the controller and the library that tell them of changes.
    _controller->unlisten(_stateListening);
    _library->unlistenTree(_treeListening);
}

} // namespace lumora
