#pragma once

#include <concepts>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

#include <QMetaObject>
#include <QObject>
#include <QCoro/QCoroTask>

#include "base/base_exception.hpp"
#include "base/base_service.hpp"
#include "base/base_state_i.hpp"

namespace lumora {

// Raised by emit() once the state holder has been closed.
class StateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A state holder: one current state, handed to listeners on change.
//  - emit(next): fails after close(); drops a state equal to the current one unless nothing was
//    emitted yet; otherwise makes it current at once and hands it to every listener, in emit
//    order, once the emitting code has yielded to the event loop.
//  - safeAction(action): runs a guarded action; a failure becomes an error state with its text,
//    followed at once by a loaded state of the state taken before.
template <class State>
requires std::derived_from<State, BaseStateI> && std::equality_comparable<State>
class BaseCubit {
public:
    using Listener = std::function<void(const State&)>;

    explicit BaseCubit(State initial) : _state(std::move(initial)) {}
    BaseCubit(const BaseCubit&) = delete;
    BaseCubit& operator=(const BaseCubit&) = delete;
    virtual ~BaseCubit() = default;

    const State& state() const { return _state; }
    bool isClosed() const { return _closed; }

    void emit(State next)
    {
        if (_closed) throw StateError("Cannot emit new states after calling close");
        if (_emitted && next == _state) return;
        _emitted = true;
        _state = std::move(next);
        // A queued call per state keeps emit order; the context drops calls pending at destruction.
        QMetaObject::invokeMethod(
            _delivery.get(), [this, delivered = _state] { deliver(delivered); }, Qt::QueuedConnection);
    }

    // Returns a handle for unlisten().
    int listen(Listener listener)
    {
        _listeners.emplace(++_lastListener, std::move(listener));
        return _lastListener;
    }
    void unlisten(int handle) { _listeners.erase(handle); }

    // Final: releases the listeners; every later emit fails.
    virtual void close()
    {
        _closed = true;
        _listeners.clear();
    }

    // Runs `action` (a callable returning QCoro::Task<T>) and yields its result, or nothing when it
    // failed; it never fails itself.
    template <class F>
    QCoro::Task<MaybeValue<TaskValueOf<F>>> safeAction(F action)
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
        try {
            std::rethrow_exception(failure);
        } catch (const BaseException& error) {
            handleError(error);
        } catch (...) {
            handleError(BaseException(textOf(std::current_exception())));
        }
        if constexpr (!std::is_void_v<TaskValueOf<F>>) co_return std::nullopt;
    }

    // Publishes an error as an error state carrying its text, then the state from before with
    // status loaded and an empty message. Never fails (an emit after close is swallowed).
    void handleError(const BaseException& error) noexcept
    {
        try {
            const std::string text = error.toString();
            const State before = _state;
            emit(before.copyWith({.status = StateStatus::error, .message = text}));
            emit(before.copyWith({.status = StateStatus::loaded, .message = std::string()}));
        } catch (...) {
        }
    }

private:
    void deliver(const State& delivered)
    {
        auto listeners = _listeners; // a listener may unlisten or close while being called
        for (auto& [handle, listener] : listeners)
            if (_listeners.contains(handle)) listener(delivered);
    }

    State _state;
    bool _emitted = false;
    bool _closed = false;
    std::map<int, Listener> _listeners;
    int _lastListener = 0;
    std::unique_ptr<QObject> _delivery = std::make_unique<QObject>();
};

} // namespace lumora
