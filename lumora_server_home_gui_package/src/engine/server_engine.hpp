#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QtGlobal>

namespace lumora {

class FileService;
class FolderChooser;
class LibraryService;
class MediaLibrary;
class ProgressStore;
class NetworkDiscovery;
class ServerCubit;
class ServerStateStorage;
class TvLibraryFeed;
class TvMediaServer;
class TvSubtitleConverter;
class VideoServer;
class WebPort;
class WebSocketServer;

// The server without its views: the library, the controller, the web port and its routes, built
// and joined in one place for every program that serves (the desktop app and the headless runner).
// Programs hand in only what differs for them; every part left out is made here.
class ServerEngine {
public:
    struct Parts {
        // Made where the parts are complete types.
        Parts();
        ~Parts();
        Parts(Parts&&) noexcept;
        Parts& operator=(Parts&&) noexcept;

        // Lists and watches folders; without one, a file service over `chooser`.
        std::shared_ptr<FileService> files;
        // Lets the user choose the video folder, for a file service made here; without one,
        // choosing a folder is always cancelled.
        std::shared_ptr<FolderChooser> chooser;
        std::unique_ptr<NetworkDiscovery> announcement;
        std::unique_ptr<WebSocketServer> clientServer;
        std::unique_ptr<VideoServer> videoServer;
        // The stored state; shared with whoever else reads it.
        std::shared_ptr<ServerStateStorage> storage;
        // The videos' details (media helpers and their cache).
        std::shared_ptr<MediaLibrary> mediaDetails;
        // The web port tried first at each start; without one, the web player's default.
        std::optional<quint16> webPort;
        // The TV media server (UPnP AV), shared with whoever shows its state; without one, one is
        // made, turned on unless `tvServerEnabled` is false.
        std::shared_ptr<TvMediaServer> tvServer;
        bool tvServerEnabled = true;
    };

    explicit ServerEngine(Parts parts = {});
    ~ServerEngine();
    ServerEngine(const ServerEngine&) = delete;
    ServerEngine& operator=(const ServerEngine&) = delete;

    ServerCubit& controller() { return *_controller; }
    LibraryService& library() { return *_library; }
    MediaLibrary& mediaDetails() { return *_mediaDetails; }
    // Where other routes join (docs/protocols/web-port.md).
    WebPort& webPort() { return *_webPort; }
    TvMediaServer& tvServer() { return *_tvServer; }
    // Where each video was left, for every screen.
    ProgressStore& progress() { return *_progress; }

private:
    void _followWithTvServer(std::shared_ptr<TvMediaServer> server, bool enabled);

    // Receives the application's signals while the engine lives.
    std::unique_ptr<QObject> _receiver = std::make_unique<QObject>();
    std::shared_ptr<LibraryService> _library;
    std::shared_ptr<MediaLibrary> _mediaDetails;
    std::shared_ptr<ProgressStore> _progress;
    // Its routes use the library and the details, and go before them.
    std::shared_ptr<WebPort> _webPort;
    // Goes first: the routes it serves look videos up in the library and the details.
    std::unique_ptr<ServerCubit> _controller;
    // Declared after the controller, so it says byebye before the controller ends.
    std::shared_ptr<TvMediaServer> _tvServer;
    // Shared so the progress route's callback can tell whether it is still there.
    std::shared_ptr<TvLibraryFeed> _tvFeed;
    std::shared_ptr<TvSubtitleConverter> _tvSubtitles;
    int _stateListening = -1;
    int _treeListening = -1;
};

} // namespace lumora
