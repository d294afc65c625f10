#include <csignal>
#include <vector>

#include <gtest/gtest.h>

#include "lumora_test/event_loop.hpp"
#include "utils/exit_signals.hpp"

using lumora::ExitSignals;
using namespace std::chrono_literals;

namespace {
volatile std::sig_atomic_t earlierHandlerCalls = 0;
void earlierHandler(int)
{
    earlierHandlerCalls = earlierHandlerCalls + 1;
}
} // namespace

// Each ending signal reaches the callback on the event loop, never inside the handler, and the
// handlers that were there before come back afterwards.
TEST(ExitSignals, EachEndingSignalReachesTheEventLoopAndEarlierHandlersComeBack)
{
    for (int number : {SIGTERM, SIGINT, SIGHUP}) std::signal(number, earlierHandler);
    {
        std::vector<int> received;
        ExitSignals signals([&](int number) { received.push_back(number); });
        ASSERT_TRUE(signals.installed());
        for (int number : {SIGTERM, SIGINT, SIGHUP, SIGTERM}) std::raise(number);
        EXPECT_TRUE(received.empty()) << "called inside the signal handler";
        EXPECT_TRUE(lumora_test::waitUntil([&] { return received.size() == 4; }));
        EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT, SIGHUP, SIGTERM}));
        EXPECT_EQ(earlierHandlerCalls, 0);
        EXPECT_THROW(ExitSignals([](int) {}), std::logic_error);
    }
    for (int number : {SIGTERM, SIGINT, SIGHUP}) std::raise(number);
    EXPECT_EQ(earlierHandlerCalls, 3);
    for (int number : {SIGTERM, SIGINT, SIGHUP}) std::signal(number, SIG_DFL);

    // A later instance works as the first did.
    std::vector<int> received;
    ExitSignals again([&](int number) { received.push_back(number); });
    std::raise(SIGHUP);
    EXPECT_TRUE(lumora_test::waitUntil([&] { return received.size() == 1; }));
}
