/*
 * Tests the two `BaseService` wrappers for coroutine calls: `errorParser` turns any thrown value
 * into an ApplicationException that carries its text, and `errorAbsorbParser` turns a failure into
 * an empty result.
 */
#include <cstdio>

#include <gtest/gtest.h>

#include "base/application_exception.hpp"
#include "base/base_service.hpp"
#include "lumora_test/event_loop.hpp"

using namespace lumora;

namespace {
// The throw happens inside the coroutine, so the failure shows up only when the wrapper awaits it.
QCoro::Task<int> failWith(std::function<void()> raise)
{
    raise();
    co_return 0;
}
} // namespace

TEST(ErrorParser, FailuresBecomeApplicationExceptionsWithTheErrorText)
{
    struct Case {
        std::function<void()> raise;
        std::string message;
    };
    // Strings, C strings and standard exceptions keep their bare text. A BaseException gains the
    // "App Exception\n" prefix, and an ApplicationException passes through as it is.
    const Case cases[] = {
        {[] { throw std::string("plain text"); }, "plain text"},
        {[] { throw "c text"; }, "c text"},
        {[] { throw std::runtime_error("runtime"); }, "runtime"},
        {[] { throw BaseException("base"); }, "App Exception\nbase"},
        {[] { throw ApplicationException("app"); }, "app"},
    };
    for (const auto& c : cases) {
        try {
            lumora_test::run(BaseService::errorParser([&] { return failWith(c.raise); }));
            ADD_FAILURE() << c.message;
        } catch (const ApplicationException& error) {
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(error.toString(), c.message);
        }
    }
    // A successful call's value passes through unchanged.
    EXPECT_EQ(lumora_test::run(BaseService::errorParser([]() -> QCoro::Task<int> { co_return 3; })), 3);
}

TEST(ErrorAbsorbParser, FailuresYieldNothing)
{
    EXPECT_EQ(lumora_test::run(
                  BaseService::errorAbsorbParser([] { return failWith([] { throw std::runtime_error("x"); }); })),
              std::nullopt);
    EXPECT_EQ(lumora_test::run(BaseService::errorAbsorbParser([]() -> QCoro::Task<int> { co_return 4; })), 4);
    // For a void call, the failure is swallowed and nothing is thrown.
    EXPECT_NO_THROW(lumora_test::run(BaseService::errorAbsorbParser([]() -> QCoro::Task<void> {
        throw std::runtime_error("void");
        co_return;
    })));
}
