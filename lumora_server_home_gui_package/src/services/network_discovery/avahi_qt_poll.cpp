/*
 * Implements Avahi's AvahiPoll interface on the Qt event loop. A watch becomes one QSocketNotifier
 * per requested direction, and a timeout becomes a single-shot precise QTimer. Avahi may free a
 * watch or a timeout from inside its own callback. A free during dispatch therefore only marks and
 * disables the object, and the dispatcher destroys it once the callback returns. Qt objects are
 * retired with deleteLater, never deleted in place.
 */
#include "services/network_discovery/avahi_qt_poll.hpp"

#include <chrono>
#include <memory>

#include <sys/time.h>

#include <QSocketNotifier>
#include <QTimer>

// Avahi declares these types opaque; each poll implementation defines them.
struct AvahiWatch {
    int fd;
    AvahiWatchEvent requested;
    AvahiWatchCallback callback;
    void* userdata;
    std::unique_ptr<QSocketNotifier> reader;
    std::unique_ptr<QSocketNotifier> writer;
    // The events being dispatched right now (what avahi_watch_get_events reports).
    AvahiWatchEvent happening = static_cast<AvahiWatchEvent>(0);
    // True while Avahi's callback runs; it blocks nested dispatch and defers a free.
    bool dispatching = false;
    // Set by a free during dispatch; the dispatcher then destroys the watch.
    bool freed = false;
};

struct AvahiTimeout {
    std::unique_ptr<QTimer> timer;
    AvahiTimeoutCallback callback;
    void* userdata;
    bool dispatching = false;
    bool freed = false;
};

namespace lumora {

namespace {

// Qt objects may be the sender of the signal being handled, so they are never deleted in place.
template <class T>
void retire(std::unique_ptr<T>& object)
{
    if (!object) return;
    // Disconnecting removes the lambdas that hold the raw watch or timeout pointer, so no signal
    // reaches freed memory before deleteLater runs.
    object->disconnect();
    if constexpr (std::is_same_v<T, QSocketNotifier>)
        object->setEnabled(false);
    else
        object->stop();
    object.release()->deleteLater();
}

void destroy(AvahiWatch* watch)
{
    retire(watch->reader);
    retire(watch->writer);
    delete watch;
}

void dispatch(AvahiWatch* watch, AvahiWatchEvent event)
{
    // A notifier that fires while this watch's callback is still running is dropped, as is one
    // that fires after a deferred free.
    if (watch->freed || watch->dispatching) return;
    watch->happening = event;
    watch->dispatching = true;
    watch->callback(watch, watch->fd, event, watch->userdata);
    watch->dispatching = false;
    watch->happening = static_cast<AvahiWatchEvent>(0);
    // Deferred destruction happens only here, after the callback has returned.
    if (watch->freed) destroy(watch);
}

// Notifiers exist only for the event kinds asked for: D-Bus keeps separate read and write watches
// on one descriptor, and Qt allows one enabled notifier per descriptor and kind.
void applyEvents(AvahiWatch* watch, AvahiWatchEvent events)
{
    watch->requested = events;
    const auto apply = [watch](std::unique_ptr<QSocketNotifier>& notifier, QSocketNotifier::Type type, bool wanted,
                               AvahiWatchEvent event) {
        if (!wanted) {
            // A notifier for a direction no longer wanted is disabled but kept, so asking again
            // re-enables it.
            if (notifier) notifier->setEnabled(false);
            return;
        }
        if (!notifier) {
            notifier = std::make_unique<QSocketNotifier>(watch->fd, type);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, [watch, event] { dispatch(watch, event); });
        }
        notifier->setEnabled(true);
    };
    // AVAHI_WATCH_IN | AVAHI_WATCH_OUT creates both notifiers, and AVAHI_WATCH_OUT alone creates
    // only the writer.
    apply(watch->reader, QSocketNotifier::Read, events & AVAHI_WATCH_IN, AVAHI_WATCH_IN);
    apply(watch->writer, QSocketNotifier::Write, events & AVAHI_WATCH_OUT, AVAHI_WATCH_OUT);
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void* userdata)
{
    auto* watch = new AvahiWatch{fd, static_cast<AvahiWatchEvent>(0), callback, userdata, nullptr, nullptr};
    applyEvents(watch, events);
    return watch;
}

void watchUpdate(AvahiWatch* watch, AvahiWatchEvent events)
{
    if (!watch->freed) applyEvents(watch, events);
}

AvahiWatchEvent watchGetEvents(AvahiWatch* watch)
{
    // Outside a callback this is 0, since dispatch clears it afterwards.
    return watch->happening;
}

void watchFree(AvahiWatch* watch)
{
    if (!watch->dispatching) {
        destroy(watch);
        return;
    }
    watch->freed = true;
    // Disabling both notifiers stops further events before the dispatcher destroys the watch.
    applyEvents(watch, static_cast<AvahiWatchEvent>(0));
}

// Avahi gives deadlines as absolute wall-clock times (gettimeofday).
void schedule(AvahiTimeout* timeout, const struct timeval* deadline)
{
    if (!deadline) {
        // A null deadline disables the timeout.
        timeout->timer->stop();
        return;
    }
    struct timeval now {};
    gettimeofday(&now, nullptr);
    // With a deadline of 10.000200 s and a current time of 9.999900 s, micros is 300, and (300 +
    // 999) / 1000 gives 1 ms. Rounding up keeps the timer from firing early, and a past deadline
    // gives 0 ms.
    const long long micros = (static_cast<long long>(deadline->tv_sec) - now.tv_sec) * 1000000LL
                             + (static_cast<long long>(deadline->tv_usec) - now.tv_usec);
    timeout->timer->start(std::chrono::milliseconds(micros <= 0 ? 0 : (micros + 999) / 1000));
}

void destroy(AvahiTimeout* timeout)
{
    retire(timeout->timer);
    delete timeout;
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* deadline, AvahiTimeoutCallback callback,
                         void* userdata)
{
    auto* timeout = new AvahiTimeout{std::make_unique<QTimer>(), callback, userdata};
    timeout->timer->setSingleShot(true);
    timeout->timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timeout->timer.get(), &QTimer::timeout, [timeout] {
        // The same guard as dispatch: no nested call and no call after a deferred free.
        if (timeout->freed || timeout->dispatching) return;
        timeout->dispatching = true;
        timeout->callback(timeout, timeout->userdata);
        timeout->dispatching = false;
        if (timeout->freed) destroy(timeout);
    });
    schedule(timeout, deadline);
    return timeout;
}

void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* deadline)
{
    if (!timeout->freed) schedule(timeout, deadline);
}

void timeoutFree(AvahiTimeout* timeout)
{
    if (!timeout->dispatching) {
        destroy(timeout);
        return;
    }
    timeout->freed = true;
    // A timeout freed during its own callback only stops its timer; the lambda destroys it after
    // the callback returns.
    timeout->timer->stop();
}

} // namespace

// The first member is AvahiPoll's userdata, and the rest route each of Avahi's calls to the
// functions above.
AvahiQtPoll::AvahiQtPoll()
    : _api{this, watchNew, watchUpdate, watchGetEvents, watchFree, timeoutNew, timeoutUpdate, timeoutFree}
{
}

} // namespace lumora
