#pragma once

#include <map>
#include <memory>

#include <QHostAddress>
#include <QString>

namespace lumora {

// How many streams (each an FFmpeg child) the web port runs at once: all together, from the
// machine's cores and memory, and from one client address (as nginx's limit_conn). Past either a
// stream is refused with 503 and Retry-After instead of starting one more child. The bounds and
// their settings: docs/protocols/web-port.md ("/stream").
class StreamBudget {
public:
    struct Limits {
        int total = 0;
        int perClient = 0;
    };
    // A held place; the place is free again once the last copy goes.
    using Place = std::shared_ptr<void>;

    // Each FFmpeg repackaging a film takes this much memory or less (its buffers, the pipe, the
    // socket's), and a few of them share one core.
    static constexpr qint64 kMemoryPerStream = qint64(64) * 1024 * 1024;
    static constexpr int kStreamsPerCore = 2;
    static constexpr int kDefaultPerClient = 3;

    // This machine's bounds, overridden by LUMORA_STREAM_LIMIT and LUMORA_STREAM_LIMIT_PER_CLIENT
    // (whole numbers from 1), and then by `chosen` where it is above 0.
    static Limits limitsFor(Limits chosen);

    explicit StreamBudget(Limits limits);

    // A place for one more stream of `client`, or nothing when a bound is reached.
    Place take(const QHostAddress& client);
    // Whether take() would give a place now.
    bool hasRoom(const QHostAddress& client) const;
    const Limits& limits() const { return _state->limits; }

private:
    static QString _keyOf(const QHostAddress& client);

    struct State {
        Limits limits;
        int running = 0;
        std::map<QString, int> byClient;
    };
    std::shared_ptr<State> _state;
};

} // namespace lumora
