/*
 * Holds the last state Avahi reported and lets one coroutine at a time wait on it. The callback
 * side calls set, which wakes the waiter, and the waiting side loops in until, sleeping on a
 * promise that either a state change or its own timer finishes.
 */
#include "services/network_discovery/avahi_state_wait.hpp"

#include <stdexcept>

#include <QCoro/QCoroFuture>
#include <QDeadlineTimer>
#include <QTimer>

namespace lumora {

void AvahiStateWait::set(int state)
{
    _state = state;
    wake();
}

// The waiter is moved out before it is finished, so each promise is finished at most once here and
// a second wake with no new waiter does nothing.
void AvahiStateWait::wake()
{
    if (auto waiter = std::move(_waiter)) waiter->finish();
}

QCoro::Task<int> AvahiStateWait::until(std::function<bool(int)> accept, std::chrono::milliseconds limit,
                                       std::string timeoutText)
{
    const QDeadlineTimer deadline(limit);
    // The loop checks the state again after each wake, so a change that `accept` rejects just
    // starts another wait for the time that is left.
    while (!accept(_state)) {
        if (deadline.hasExpired()) throw std::runtime_error(timeoutText);
        auto waiter = std::make_shared<QPromise<void>>();
        waiter->start();
        _waiter = waiter;
        // The timer belongs to this pass of the loop and is destroyed with it, so it cannot finish
        // a promise from an earlier pass.
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [waiter] { waiter->finish(); });
        timer.start(std::chrono::milliseconds(deadline.remainingTime()));
        co_await waiter->future();
        // Only clears the slot if no newer waiter has replaced it.
        if (_waiter == waiter) _waiter.reset();
    }
    co_return _state;
}

} // namespace lumora
