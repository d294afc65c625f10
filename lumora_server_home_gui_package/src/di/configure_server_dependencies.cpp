#include "di/configure_server_dependencies.hpp"

#include "configs/constants.hpp"
#include "core/server_gui/server_cubit.hpp"
#include "di/locator_server.hpp"
#include "hive/hive_manager.hpp"
#include "routes/module/route_module.hpp"
#include "routes/observer/app_observer.hpp"
#include "services/desktop/desktop_folder_chooser.hpp"
#include "services/file_service/file_service.hpp"
#include "services/network_discovery/network_discovery.hpp"
#include "services/scripts/script_service.hpp"
#include "services/storages/profile_storage/server_state_storage.hpp"
#include "services/video/video_server.hpp"
#include "services/web_rtc_service/web_rtc_service.hpp"
#include "services/web_socket_server/web_socket_server.hpp"

namespace lumora {

QCoro::Task<void> configureServerDependencies()
{
    ServiceLocator& locator = locatorServer;
    locator.registerFactory<AppObserver>([] { return std::make_unique<AppObserver>(); });
    locator.registerFactory<FileService>(
        [] { return std::make_unique<FileService>(std::make_shared<DesktopFolderChooser>()); });
    locator.registerFactory<NetworkDiscovery>([] {
        return std::make_unique<NetworkDiscovery>(QString::fromUtf8(AppConstants::serviceDisplayName),
                                                  QString::fromUtf8(AppConstants::serviceType),
                                                  QString::fromUtf8(AppConstants::serverCode));
    });
    locator.registerFactory<ScriptService>([] { return std::make_unique<ScriptService>(); });
    locator.registerFactory<WebRtcService>([] { return std::make_unique<WebRtcService>(); });
    locator.registerFactory<WebSocketServer>([&locator] {
        // Each new client session asks the registry for its own WebRtcService.
        return std::make_unique<WebSocketServer>([&locator] { return locator.get<WebRtcService>(); });
    });
    locator.registerSingleton<HiveManager>(std::make_shared<HiveManager>());
    locator.registerLazySingleton<AppRouter>([] { return RouteModule().router(); });
    locator.registerLazySingleton<ServerStateStorage>([] { return std::make_shared<ServerStateStorage>(); });
    locator.registerFactory<VideoServer>(
        [&locator] { return std::make_unique<VideoServer>(std::shared_ptr<ScriptService>(locator.create<ScriptService>())); });
    locator.registerFactory<ServerCubit>([&locator] {
        // Built in this order: the controller's own services, then the shared store.
        auto fileService = locator.create<FileService>();
        auto networkDiscovery = locator.create<NetworkDiscovery>();
        auto webSocketServer = locator.create<WebSocketServer>();
        auto videoServer = locator.create<VideoServer>();
        auto storage = locator.get<ServerStateStorage>();
        return std::make_unique<ServerCubit>(std::move(fileService), std::move(networkDiscovery),
                                             std::move(webSocketServer), std::move(videoServer), std::move(storage));
    });
    co_return;
}

} // namespace lumora
