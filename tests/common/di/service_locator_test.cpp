/*
 * Tests the service locator's registration kinds. A factory builds an instance on every request, a
 * lazy singleton builds one on the first request, and a singleton returns the instance it was
 * given. An async factory builds its instance once while registering, and that instance is then
 * shared. `Counted` counts the constructions across both test types; `SetUp` zeroes it so each
 * test counts only its own.
 */
#include <memory>

#include <QTimer>
#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include "di/service_locator.hpp"
#include "lumora_test/event_loop.hpp"

namespace lumora {
namespace {

struct Counted {
    static inline int made = 0;
    // Every `First` or `Second` built adds one to the shared count.
    Counted() { ++made; }
};
struct First : Counted {};
struct Second : Counted {};

class ServiceLocatorTest : public ::testing::Test {
protected:
    void SetUp() override { Counted::made = 0; }
    ServiceLocator locator;
};

TEST_F(ServiceLocatorTest, FactoryBuildsAtEveryRequest)
{
    // Registering does not build anything; the count rises only with each `get`.
    locator.registerFactory<First>([] { return std::make_unique<First>(); });
    EXPECT_EQ(Counted::made, 0);
    const auto a = locator.get<First>();
    const auto b = locator.get<First>();
    EXPECT_NE(a, b);
    EXPECT_EQ(Counted::made, 2);
    // The caller may also own a new instance outright.
    const std::unique_ptr<First> owned = locator.create<First>();
    EXPECT_NE(owned.get(), nullptr);
    EXPECT_EQ(Counted::made, 3);
}

TEST_F(ServiceLocatorTest, LazySingletonBuildsAtFirstRequestOnly)
{
    locator.registerLazySingleton<First>([] { return std::make_shared<First>(); });
    EXPECT_EQ(Counted::made, 0);
    EXPECT_EQ(locator.get<First>(), locator.get<First>());
    EXPECT_EQ(Counted::made, 1);
}

TEST_F(ServiceLocatorTest, SingletonYieldsTheGivenInstance)
{
    const auto instance = std::make_shared<First>();
    locator.registerSingleton<First>(instance);
    EXPECT_EQ(locator.get<First>(), instance);
    EXPECT_EQ(locator.get<First>(), instance);
}

TEST_F(ServiceLocatorTest, ResolvedFactoryIsBuiltWhileRegisteringAndThenShared)
{
    bool registered = false;
    auto registration = [&]() -> QCoro::Task<void> {
        // The registration finishes only after the awaited instance is built, 20 ms later.
        co_await locator.registerFactoryAsync<First>([]() -> QCoro::Task<std::shared_ptr<First>> {
            QTimer pause;
            pause.start(std::chrono::milliseconds(20));
            co_await pause;
            co_return std::make_shared<First>();
        });
        registered = true;
    };
    auto running = registration();
    EXPECT_FALSE(locator.isRegistered<First>()); // still waiting for the instance
    lumora_test::runUntil(registered);
    EXPECT_EQ(Counted::made, 1);
    // After that one build, each `get` returns the same instance and builds nothing more.
    EXPECT_EQ(locator.get<First>(), locator.get<First>());
    EXPECT_EQ(Counted::made, 1);
}

TEST_F(ServiceLocatorTest, AFailingResolvedFactoryRegistersNothing)
{
    // A factory that throws passes its error to the caller and leaves the type unregistered.
    EXPECT_THROW(lumora_test::run(locator.registerFactoryAsync<First>(
                     []() -> QCoro::Task<std::shared_ptr<First>> { throw std::runtime_error("no store"); })),
                 std::runtime_error);
    EXPECT_FALSE(locator.isRegistered<First>());
}

TEST_F(ServiceLocatorTest, FactoriesMayRequestOtherRegistrations)
{
    struct Holder {
        std::shared_ptr<First> shared;
        std::shared_ptr<Second> own;
    };
    locator.registerLazySingleton<First>([] { return std::make_shared<First>(); });
    locator.registerFactory<Second>([] { return std::make_unique<Second>(); });
    // A factory may call `get` for other types: the lazy singleton is shared between holders,
    // while the factory type is new in each one.
    locator.registerFactory<Holder>([this] {
        return std::make_unique<Holder>(Holder{locator.get<First>(), locator.get<Second>()});
    });
    const auto a = locator.get<Holder>();
    const auto b = locator.get<Holder>();
    EXPECT_EQ(a->shared, b->shared);
    EXPECT_NE(a->own, b->own);
}

TEST_F(ServiceLocatorTest, UnknownTypesAndSecondRegistrationsAreErrors)
{
    EXPECT_THROW(locator.get<First>(), RegistryError);
    locator.registerLazySingleton<Second>([] { return std::make_shared<Second>(); });
    // `create` is refused for a shared registration, so a shared instance is never handed over to
    // a single owner.
    EXPECT_THROW(locator.create<Second>(), RegistryError); // shared, never handed over
    locator.registerFactory<First>([] { return std::make_unique<First>(); });
    // A second registration of a type fails whatever its kind.
    EXPECT_THROW(locator.registerLazySingleton<First>([] { return std::make_shared<First>(); }), RegistryError);
    EXPECT_THROW(locator.registerSingleton<First>(std::make_shared<First>()), RegistryError);
}

TEST_F(ServiceLocatorTest, ResetReleasesSharedInstances)
{
    std::weak_ptr<First> kept;
    locator.registerLazySingleton<First>([] { return std::make_shared<First>(); });
    kept = locator.get<First>();
    EXPECT_FALSE(kept.expired());
    // `reset` drops the locator's own references and every registration, so a shared instance held
    // nowhere else is destroyed.
    locator.reset();
    EXPECT_TRUE(kept.expired());
    EXPECT_FALSE(locator.isRegistered<First>());
}

} // namespace
} // namespace lumora
