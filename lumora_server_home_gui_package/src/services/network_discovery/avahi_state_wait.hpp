#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <QCoro/QCoroTask>
#include <QPromise>

namespace lumora {

// The latest state Avahi reported through a callback, which a coroutine can wait on. The waiter
// resumes from the event loop, never inside Avahi's callback, so it may call Avahi freely. The
// owner outlives every wait.
class AvahiStateWait {
public:
    explicit AvahiStateWait(int initial) : _state(initial) {}
    AvahiStateWait(const AvahiStateWait&) = delete;
    AvahiStateWait& operator=(const AvahiStateWait&) = delete;

    int state() const { return _state; }
    // Called from Avahi's callbacks (or to forget a stale state before starting over).
    void set(int state);

    // Waits until `accept` holds for the state and yields that state; fails with `timeoutText`
    // when `limit` passes first.
    QCoro::Task<int> until(std::function<bool(int)> accept, std::chrono::milliseconds limit, std::string timeoutText);

private:
    void wake();

    int _state;
    std::shared_ptr<QPromise<void>> _waiter;
};

} // namespace lumora
