#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

#include <QCoro/QCoroTask>

namespace lumora_test {

// Runs the event loop while `done` is false.
void runUntil(const bool& done);

// Runs the event loop until the task has finished and yields its result or rethrows its error
// (QCoro::waitFor never returns when the task fails).
template <class T>
T run(QCoro::Task<T>&& task)
{
    bool done = false;
    std::exception_ptr failure;
    using Stored = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;
    Stored result{};
    auto runner = [](QCoro::Task<T> task, bool& done, std::exception_ptr& failure,
                     Stored& result) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
            } else {
                result.emplace(co_await std::move(task));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    };
    auto running = runner(std::move(task), done, failure, result);
    runUntil(done);
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// How many times longer than on a quiet machine of its own anything may take in this run:
// LUMORA_TEST_TIME_FACTOR, which the test command sets for fewer processors and for the sanitizer
// build; 1 when unset.
double timeFactor();

// A bound on how long something may take, as long as this run needs it. Every wall-clock bound of a
// test that is not measured against a reference of the same test goes through here.
std::chrono::milliseconds scaled(std::chrono::milliseconds bound);

// Runs the event loop until `condition` holds or `timeout` (scaled) passes; tells which.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs the event loop for the given time.
void spin(std::chrono::milliseconds duration);

} // namespace lumora_test
