#pragma once

#include <avahi-common/watch.h>

namespace lumora {

// Avahi's main-loop abstraction served by the Qt event loop: file descriptor watches become
// QSocketNotifiers and timeouts become QTimers, so Avahi runs on the application's one thread.
// Every watch and timeout must be freed (by Avahi) before the poll is destroyed.
class AvahiQtPoll {
public:
    AvahiQtPoll();
    AvahiQtPoll(const AvahiQtPoll&) = delete;
    AvahiQtPoll& operator=(const AvahiQtPoll&) = delete;

    const AvahiPoll* api() const { return &_api; }

private:
    AvahiPoll _api;
};

} // namespace lumora
