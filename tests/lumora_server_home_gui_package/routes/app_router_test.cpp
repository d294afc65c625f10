/*
 * Tests the router built by RouteModule and the AppObserver that logs its moves to the
 * lumora.navigation category. For its lifetime, NavigationLines installs a Qt message handler,
 * turns on that category's debug output, and collects only that category's messages through the
 * file-level recording pointer. The last test installs the handler without turning the category
 * on, showing that the observer then writes nothing.
 */
#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

#include "routes/module/route_module.hpp"
#include "routes/observer/app_observer.hpp"

namespace lumora {
namespace {

struct Recorded {
    QStringList lines;
};

// Points at the current collection while a handler is installed. When it is null, record drops
// every message, so stray messages after a test are not kept.
Recorded* recording = nullptr;

void record(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    // Only messages of the navigation category are kept; any other Qt logging that passes through
    // the same handler is ignored.
    if (recording && QByteArray(context.category) == "lumora.navigation") recording->lines << message;
}

// Catches what the observer writes to the navigation channel, turned on for the test.
class NavigationLines {
public:
    NavigationLines()
    {
        recording = &_recorded;
        _previous = qInstallMessageHandler(record);
        QLoggingCategory::setFilterRules(QStringLiteral("lumora.navigation.debug=true"));
    }
    ~NavigationLines()
    {
        // Undoes the constructor in reverse order: clears the filter rules, puts back the earlier
        // handler, then clears recording.
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(_previous);
        recording = nullptr;
    }
    const QStringList& lines() const { return _recorded.lines; }

private:
    Recorded _recorded;
    QtMessageHandler _previous;
};

TEST(AppRouter, StartsAtTheHomeRouteAndLogsTheMoves)
{
    NavigationLines navigation;
    const auto router = RouteModule().router();
    AppObserver observer;
    router->addObserver(&observer);

    router->start();
    // The second start is ignored, so the stack keeps one entry.
    router->start(); // already started: no second push
    ASSERT_EQ(router->stack().size(), 1u);
    EXPECT_EQ(router->stack().back().name, QStringLiteral("ServerHomeRoute"));
    EXPECT_EQ(router->currentPath(), QStringLiteral("/"));
    EXPECT_TRUE(router->currentPage().toString().endsWith(QStringLiteral("ServerHomePage.qml")));

    router->pushPath(QStringLiteral("/client-module"));
    // The first pop goes back to home, and the second pops home itself, leaving the stack empty.
    // The third finds nothing and returns false.
    EXPECT_TRUE(router->pop());
    EXPECT_TRUE(router->pop());
    EXPECT_FALSE(router->pop());
    // A push line shows the route left, then the route entered. A pop line shows the route
    // returned to, then the route left. Start and the final pop have no other route, so one side
    // is blank.
    EXPECT_EQ(navigation.lines(), (QStringList{
                                      QStringLiteral("✓ =--> ServerHomeRoute"),
                                      QStringLiteral("✓ ServerHomeRoute =--> ClientModuleRoute"),
                                      QStringLiteral("✓ ServerHomeRoute <--= ClientModuleRoute"),
                                      QStringLiteral("✓ <--= ServerHomeRoute"),
                                  }));
}

TEST(AppRouter, UnknownPathsAreRefused)
{
    const auto router = RouteModule().router();
    EXPECT_THROW(router->pushPath(QStringLiteral("/nowhere")), std::invalid_argument);
    // The refused push leaves the stack as it was, which is empty because the router was never
    // started.
    EXPECT_TRUE(router->stack().empty());
}

TEST(AppObserver, NamesAMissingNameUnknown)
{
    const AppRoute unnamed{.name = {}, .path = QStringLiteral("/x"), .page = {}};
    const AppRoute home{.name = QStringLiteral("ServerHomeRoute"), .path = QStringLiteral("/"), .page = {}};
    // An empty name is written as Unknown in both push and pop lines.
    EXPECT_EQ(AppObserver::pushLine(unnamed, &home), QStringLiteral("✓ ServerHomeRoute =--> Unknown"));
    EXPECT_EQ(AppObserver::popLine(home, &unnamed), QStringLiteral("✓ Unknown <--= ServerHomeRoute"));
}

TEST(AppObserver, WritesNothingUnlessTheChannelIsOn)
{
    Recorded recorded;
    recording = &recorded;
    const QtMessageHandler previous = qInstallMessageHandler(record);
    const auto router = RouteModule().router();
    AppObserver observer;
    router->addObserver(&observer);
    router->start();
    qInstallMessageHandler(previous);
    recording = nullptr;
    // No filter rule enables the navigation category here, so its debug messages never reach the
    // handler.
    EXPECT_TRUE(recorded.lines.isEmpty());
}

} // namespace
} // namespace lumora
