/*
 * Fills the dependency registry in the same order the application's start-up does, then checks how
 * it hands out objects. The common and server locators are one object, and the router, message
 * queue and settings are each shared instances. Engines, WebSocket servers, WebRTC services and
 * app controller cubits are new on each request. Every engine holds the one state store and lets
 * it go when destroyed.
 */
#include <QCoreApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include "app_controller/app_controller_cubit.hpp"
#include "core/server_gui/server_cubit.hpp"
#include "di/configure_common_dependencies.hpp"
#include "di/configure_server_dependencies.hpp"
#include "di/locator_server.hpp"
#include "engine/server_engine.hpp"
#include "routes/router.hpp"
#include "services/storages/profile_storage/server_state_storage.hpp"
#include "services/web_rtc_service/web_rtc_service.hpp"
#include "services/web_socket_server/web_socket_server.hpp"
#include "lumora_test/event_loop.hpp"
#include "ui/snack_messages_state.hpp"

namespace lumora {
namespace {

// The application's registry, filled as the start-up fills it.
class Registry : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // These are set before configuring because a default-constructed QSettings takes its scope
        // from these names.
        QCoreApplication::setOrganizationName(QStringLiteral("Lumora"));
        QCoreApplication::setApplicationName(QStringLiteral("LumoraServer"));
        // Common dependencies are configured before the server ones that are registered in the
        // same registry.
        lumora_test::run(configureCommonDependencies());
        lumora_test::run(configureServerDependencies());
    }
    // Resetting after the suite keeps its registrations out of later suites.
    static void TearDownTestSuite() { locatorServer.reset(); }
};

TEST_F(Registry, BothPackagesNameOneRegistry)
{
    EXPECT_EQ(&locatorServer, &locatorCommon);
    EXPECT_EQ(locatorServer.get<SnackMessagesState>(), locatorCommon.get<SnackMessagesState>());
    EXPECT_EQ(locatorCommon.get<AppRouter>(), locatorServer.get<AppRouter>());
    EXPECT_EQ(locatorCommon.get<QSettings>(), locatorServer.get<QSettings>());
}

TEST_F(Registry, ServerControllersHaveTheirOwnServicesAndShareTheStore)
{
    const auto storage = locatorServer.get<ServerStateStorage>();
    // The baseline already includes the local storage handle, so only the engines' references are
    // measured.
    const long before = storage.use_count();
    {
        const auto first = locatorServer.create<ServerEngine>();
        const auto second = locatorServer.create<ServerEngine>();
        EXPECT_NE(&first->controller(), &second->controller());
        // Each controller holds the one shared store.
        EXPECT_EQ(storage.use_count(), before + 2);
    }
    // Leaving the scope destroys both engines, which drops the store's count back to the baseline.
    EXPECT_EQ(storage.use_count(), before);
    EXPECT_NE(locatorServer.create<WebSocketServer>(), locatorServer.create<WebSocketServer>());
    // Here get still gives a new service on each call, so get does not always return a shared
    // instance.
    EXPECT_NE(locatorServer.get<WebRtcService>(), locatorServer.get<WebRtcService>());
}

TEST_F(Registry, OneRouterAndOneMessageQueue)
{
    EXPECT_EQ(locatorServer.get<AppRouter>(), locatorServer.get<AppRouter>());
    EXPECT_EQ(locatorServer.get<SnackMessagesState>(), locatorServer.get<SnackMessagesState>());
}

TEST_F(Registry, SettingsControllersAreNewAtEveryRequest)
{
    // Each create call gives a distinct cubit.
    EXPECT_NE(locatorServer.create<AppControllerCubit>(), locatorServer.create<AppControllerCubit>());
}

} // namespace
} // namespace lumora
