/*
 * Tests the `BaseCubit` contract on a small counter state. Emits change the state at once, but
 * listeners are told only once the event loop runs; repeated equal states are dropped, and a
 * closed cubit refuses emits. `safeAction` runs a coroutine, returns its result or nothing, and
 * turns a failure into an error state followed by a loaded state. Each test spins the event loop
 * before reading what the `Recorder` saw.
 */
#include <QCoro/QCoroTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include "base/application_exception.hpp"
#include "base/base_cubit.hpp"
#include "lumora_test/event_loop.hpp"
#include "utils/copy_with.hpp"

using namespace lumora;

namespace {

// A state with one count field; `copyWith` keeps every field not given in `Changes`.
class CounterState : public BaseStateI {
public:
    struct Changes {
        std::optional<StateStatus> status;
        std::optional<std::string> message;
        std::optional<int> count;
    };
    CounterState() = default;
    CounterState(StateStatus status, std::string message, int count)
        : BaseStateI(status, std::move(message)), _count(count)
    {
    }
    int count() const { return _count; }
    CounterState copyWith(const Changes& c) const
    {
        return CounterState(changed(c.status, status()), changed(c.message, message()), changed(c.count, _count));
    }
    // Compares the base fields (status and message) and the count; states equal by this comparison
    // are the ones the emit tests expect to be dropped.
    bool operator==(const CounterState&) const = default;

private:
    int _count = 0;
};

class CounterCubit : public BaseCubit<CounterState> {
public:
    CounterCubit() : BaseCubit(CounterState()) {}
};

// A plain copy of each delivered state, printable so that gtest shows which deliveries differ.
struct Seen {
    StateStatus status;
    std::string message;
    int count;
    bool operator==(const Seen&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Seen& s)
    {
        return out << toString(s.status) << "/" << s.message << "/" << s.count;
    }
};

class Recorder {
public:
    // Only states delivered after this listener is attached are recorded.
    explicit Recorder(CounterCubit& cubit)
    {
        cubit.listen([this](const CounterState& s) { seen.push_back({s.status(), s.message(), s.count()}); });
    }
    std::vector<Seen> seen;
};

// Suspends on a timer, so an action really yields to the event loop before it fails.
QCoro::Task<void> sleep(int ms)
{
    QTimer timer;
    timer.start(ms);
    co_await timer;
}

} // namespace

TEST(EmitContract, FirstEmitAlwaysDeliveredEqualStatesDroppedAfterwards)
{
    CounterCubit cubit;
    Recorder recorder(cubit);
    // The first emit is delivered even though it equals the initial state; the repeated emits
    // after it are not.
    cubit.emit(CounterState());
    cubit.emit(CounterState());
    cubit.emit(CounterState(StateStatus::loaded, "", 1));
    cubit.emit(CounterState(StateStatus::loaded, "", 1));
    EXPECT_EQ(cubit.state().count(), 1) << "the state changes at once";
    EXPECT_TRUE(recorder.seen.empty()) << "listeners hear of it only after the emitter yields";
    lumora_test::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(recorder.seen, (std::vector<Seen>{{StateStatus::initial, "", 0}, {StateStatus::loaded, "", 1}}));
}

TEST(EmitContract, EmitAfterCloseFailsAndPendingStatesAreNotDelivered)
{
    CounterCubit cubit;
    Recorder recorder(cubit);
    cubit.emit(CounterState(StateStatus::loaded, "", 1));
    // Closing discards the emit still waiting, so nothing is delivered at all.
    cubit.close();
    try {
        cubit.emit(CounterState(StateStatus::loaded, "", 2));
        FAIL();
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "Cannot emit new states after calling close");
    }
    lumora_test::spin(std::chrono::milliseconds(20));
    EXPECT_TRUE(recorder.seen.empty());
}

TEST(SafeAction, ErrorsBecomeErrorThenLoadedStateOfTheStateBefore)
{
    struct Case {
        std::function<void()> raise;
        std::string message;
    };
    const Case cases[] = {
        {[] { throw BaseException("base"); }, "App Exception\nbase"},
        {[] { throw ApplicationException("application"); }, "application"},
        {[] { throw std::runtime_error("other"); }, "App Exception\nother"},
        {[] { throw std::string("plain text"); }, "App Exception\nplain text"},
    };
    for (const auto& c : cases) {
        // Checks both a refresh and an initial status before the failure; either way the result is
        // error then loaded.
        for (auto before : {StateStatus::refresh, StateStatus::initial}) {
            CounterCubit cubit;
            cubit.emit(CounterState(before, "", 7));
            // The seeding state is delivered before the recorder attaches, so only the states
            // caused by the failure are recorded.
            lumora_test::spin(std::chrono::milliseconds(5));
            Recorder recorder(cubit);
            auto result = lumora_test::run(cubit.safeAction([&]() -> QCoro::Task<int> {
                co_await sleep(1);
                c.raise();
                co_return 1;
            }));
            EXPECT_EQ(result, std::nullopt);
            lumora_test::spin(std::chrono::milliseconds(20));
            // BaseException and non-application failures get the "App Exception\n" prefix,
            // ApplicationException keeps its own text, and the count 7 of the earlier state is
            // kept in both states.
            EXPECT_EQ(recorder.seen,
                      (std::vector<Seen>{{StateStatus::error, c.message, 7}, {StateStatus::loaded, "", 7}}));
        }
    }
}

TEST(SafeAction, YieldsTheResultAndEmitsNothingOnSuccess)
{
    CounterCubit cubit;
    Recorder recorder(cubit);
    EXPECT_EQ(lumora_test::run(cubit.safeAction([]() -> QCoro::Task<int> { co_return 5; })), 5);
    bool ran = false;
    lumora_test::run(cubit.safeAction([&]() -> QCoro::Task<void> {
        ran = true;
        co_return;
    }));
    EXPECT_TRUE(ran);
    lumora_test::spin(std::chrono::milliseconds(10));
    // A successful action, with or without a value, emits nothing.
    EXPECT_TRUE(recorder.seen.empty());
}

TEST(SafeAction, HandleErrorOnClosedCubitIsSilent)
{
    CounterCubit cubit;
    cubit.close();
    EXPECT_NO_THROW(cubit.handleError(BaseException("late")));
    EXPECT_EQ(lumora_test::run(cubit.safeAction([]() -> QCoro::Task<int> {
                  // A throw before any suspension is still caught and gives nothing, even on a
                  // closed cubit.
                  throw std::runtime_error("x");
                  co_return 0;
              })),
              std::nullopt);
}
