#include "di/configure_server_dependencies.hpp"

#include "core/server_gui/server_cubit.hpp"
#include "di/locator_server.hpp"
#include "hive/hive_manager.hpp"
#include "routes/module/route_module.hpp"
#include "routes/observer/app_observer.hpp"
#include "services/desktop/desktop_folder_chooser.hpp"
#include "services/file_service/file_service.hpp"
#include "services/media/media_library.hpp"
#include "services/media/media_routes.hpp"
#include "services/media_stream/media_stream_routes.hpp"
#include "services/network_discovery/network_discovery.hpp"
#include "services/scripts/script_service.hpp"
#include "services/storage/web_port_service.hpp"
#include "services/storages/profile_storage/server_state_storage.hpp"
#include "services/video/video_server.hpp"
#include "services/web_player/web_player.hpp"
#include "services/web_rtc_service/web_rtc_service.hpp"
#include "services/web_socket_server/web_socket_server.hpp"
#include "web_port/web_port.hpp"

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
    locatorServer.registerSingleton<HiveManager>(std::make_shared<HiveManager>());
    locatorServer.registerLazySingleton<AppRouter>([] { return RouteModule().router(); });
    locatorServer.registerLazySingleton<ServerStateStorage>([] { return std::make_shared<ServerStateStorage>(); });
    locatorServer.registerLazySingleton<MediaLibrary>([] { return std::make_shared<MediaLibrary>(); });
    locatorServer.registerFactory<VideoServer>([] {
        return std::make_unique<VideoServer>(std::shared_ptr<ScriptService>(locatorServer.create<ScriptService>()));
    });
    locatorServer.registerFactory<ServerCubit>([] {
        // Built in this order: the controller's own services, then the shared store.
        auto fileService = locatorServer.create<FileService>();
        auto networkDiscovery = locatorServer.create<NetworkDiscovery>();
        auto webSocketServer = locatorServer.create<WebSocketServer>();
        auto videoServer = locatorServer.create<VideoServer>();
        auto storage = locatorServer.get<ServerStateStorage>();
        // The web port serves the web player's page to browsers, and the routes added below.
        auto webPort = std::make_shared<WebPort>();
        webPort->setFallbackRoute(std::make_shared<WebPlayer>());
        auto cubit = std::make_unique<ServerCubit>(std::move(fileService), std::move(networkDiscovery),
                                                   std::move(webSocketServer), std::move(videoServer),
                                                   std::move(storage), webPort);
        // The preferences are registered with the common services; without them the default holds.
        if (locatorServer.isRegistered<WebPortService>()) {
            if (const auto webPort = locatorServer.get<WebPortService>()->getWebPort())
                cubit->setPreferredWebPort(*webPort);
        }
        // The videos' details follow the listed videos; the web port serves them under /media.
        const auto library = locatorServer.get<MediaLibrary>();
        auto follow = MediaRoutes::followVideoLists(library);
        follow(cubit->state());
        cubit->listen(std::move(follow));
        webPort->addRoute(MediaRoutes::kPrefix, std::make_shared<MediaRoutes>(library, cubit->servedVideos()));
        // Films the browser cannot play as they are: repackaged streams and their subtitles.
        MediaStreamRoutes::addTo(*webPort, cubit->servedVideos());
        return cubit;
    });
    co_return;
}

} // namespace lumora
