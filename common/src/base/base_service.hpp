#pragma once

#include <concepts>
#include <exception>
#include <optional>
#include <type_traits>

#include <QCoro/QCoroTask>

#include "base/application_exception.hpp"
#include "utils/logger.hpp"

namespace lumora {

template <class F>
using TaskValueOf = typename std::invoke_result_t<F&>::value_type;

// Optional<T> for a value-yielding action; nothing to yield for a void one.
template <class T>
using MaybeValue = std::conditional_t<std::is_void_v<T>, void, std::optional<T>>;

// The base of the services, with the two guards they run their operations in.
class BaseService {
public:
    // Runs `action` (a callable returning QCoro::Task<T>) and yields its result. On failure logs
    // the error's text (as message and as error) and fails with an ApplicationException carrying
    // that text.
    template <class F>
    static QCoro::Task<TaskValueOf<F>> errorParser(F action)
    {
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<TaskValueOf<F>>) {
                co_await action();
                co_return;
            } else {
                co_return co_await action();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        const std::string text = textOf(failure);
        logger.e(text, text);
        throw ApplicationException(text);
    }

    // Runs `action` and yields its result. On failure logs "Error Absorbed Parsed Call" with the
    // error and yields nothing (void actions just return).
    template <class F>
    static QCoro::Task<MaybeValue<TaskValueOf<F>>> errorAbsorbParser(F action)
    {
        try {
            if constexpr (std::is_void_v<TaskValueOf<F>>) {
                co_await action();
                co_return;
            } else {
                co_return co_await action();
            }
        } catch (...) {
            logger.e("Error Absorbed Parsed Call", std::current_exception());
        }
        if constexpr (!std::is_void_v<TaskValueOf<F>>) co_return std::nullopt;
    }

protected:
    BaseService() = default;
    ~BaseService() = default;
};

} // namespace lumora
