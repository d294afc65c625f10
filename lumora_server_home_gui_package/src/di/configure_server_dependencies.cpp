/*
 * Records in the shared registry how each server service is made, and builds none of them yet
 * except the HiveManager. Factory recipes return a new owned object on every call, while the lazy
 * singletons are made the first time they are asked for and then shared. The engine recipe puts
 * its parts together from the other recipes: it creates its own file service, announcement, client
 * server and video server, and it shares the state storage, media library and TV server.
 */
#include "di/configure_server_dependencies.hpp"

#include "di/locator_server.hpp"
#include "engine/server_engine.hpp"
#include "hive/hive.hpp"
#include "hive/hive_manager.hpp"
#include "routes/module/route_module.hpp"
#include "routes/observer/app_observer.hpp"
#include "services/desktop/desktop_folder_chooser.hpp"
#include "services/file_service/file_service.hpp"
#include "services/media/media_library.hpp"
#include "services/media_server/tv_media_server.hpp"
#include "services/network_discovery/network_discovery.hpp"
#include "services/scripts/script_service.hpp"
#include "services/storage/dlna_service.hpp"
#include "services/storage/web_port_service.hpp"
#include "services/storages/profile_storage/server_state_storage.hpp"
#include "services/video/video_server.hpp"
#include "services/web_rtc_service/web_rtc_service.hpp"
#include "services/web_socket_server/web_socket_server.hpp"

namespace lumora {

QCoro::Task<void> configureServerDependencies()
{
    locatorServer.registerFactory<AppObserver>([] { return std::make_unique<AppObserver>(); });
    locatorServer.registerFactory<FileService>(
        [] { return std::make_unique<FileService>(std::make_shared<DesktopFolderChooser>()); });
    locatorServer.registerFactory<NetworkDiscovery>([] { return NetworkDiscovery::forThisServer(); });
    locatorServer.registerFactory<ScriptService>([] { return std::make_unique<ScriptService>(); });
    locatorServer.registerFactory<WebRtcService>([] { return std::make_unique<WebRtcService>(); });
    locatorServer.registerFactory<WebSocketServer>([] {
        // Each new client session asks the registry for its own WebRtcService.
        return std::make_unique<WebSocketServer>([] { return locatorServer.get<WebRtcService>(); });
    });
    // The HiveManager is built now, at registration, unlike the lazy singletons below.
    locatorServer.registerSingleton<HiveManager>(std::make_shared<HiveManager>());
    locatorServer.registerLazySingleton<AppRouter>([] { return RouteModule().router(); });
    // Built at the first get and then shared, so every engine made by the recipe below sees the
    // same storage and the same media library.
    locatorServer.registerLazySingleton<ServerStateStorage>([] { return std::make_shared<ServerStateStorage>(); });
    locatorServer.registerLazySingleton<MediaLibrary>([] { return std::make_shared<MediaLibrary>(); });
    // Shared by the engine, which runs it, and the home page, which says whether TVs see it.
    locatorServer.registerLazySingleton<TvMediaServer>([] {
        // The TV server is enabled unless a DlnaService is registered and reports itself disabled;
        // when none is registered it stays enabled.
        const bool enabled =
            !locatorServer.isRegistered<DlnaService>() || locatorServer.get<DlnaService>()->isEnabled();
        // The home folder is passed as a function, so the TV server reads it when it needs it
        // rather than at registration.
        return std::make_shared<TvMediaServer>([] { return Hive::home(); }, enabled);
    });
    locatorServer.registerFactory<VideoServer>([] {
        // The newly created ScriptService is owned alone at first and is moved into shared
        // ownership for the video server.
        return std::make_unique<VideoServer>(std::shared_ptr<ScriptService>(locatorServer.create<ScriptService>()));
    });
    locatorServer.registerFactory<ServerEngine>([] {
        // Built in this order: the controller's own services, then the shared store.
        ServerEngine::Parts parts;
        // These four come from create, so each engine owns its own; the three below come from get
        // and are shared.
        parts.files = locatorServer.create<FileService>();
        parts.announcement = locatorServer.create<NetworkDiscovery>();
        parts.clientServer = locatorServer.create<WebSocketServer>();
        parts.videoServer = locatorServer.create<VideoServer>();
        parts.storage = locatorServer.get<ServerStateStorage>();
        parts.mediaDetails = locatorServer.get<MediaLibrary>();
        parts.tvServer = locatorServer.get<TvMediaServer>();
        // The preferences are registered with the common services; without them the default holds.
        if (locatorServer.isRegistered<WebPortService>())
            parts.webPort = locatorServer.get<WebPortService>()->getWebPort();
        return std::make_unique<ServerEngine>(std::move(parts));
    });
    // Nothing here is awaited; the co_return is what makes this body a coroutine that returns a
    // Task.
    co_return;
}

} // namespace lumora
