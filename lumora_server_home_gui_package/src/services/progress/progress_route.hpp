#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QHostAddress>
#include <QTimer>

#include "services/progress/progress_store.hpp"
#include "web_port/web_route.hpp"

namespace lumora {

class HttpResponse;

// Where each video was left, for every screen of the house: GET /progress, PUT /progress/<path>,
// POST /progress/<path>/watched, DELETE /progress/<path> (docs/protocols/web-port.md). Only listed
// videos are known. Writes come only from the page's own origin, with JSON, small and not too
// often; a form posted by another site on the network changes nothing.
class ProgressRoute : public WebRoute {
public:
    static constexpr const char* kPrefix = "/progress";
    // The largest body a write takes.
    static constexpr qsizetype kMaxBody = 4096;
    // Writes from one address: this many at once, refilled at this rate per second.
    static constexpr double kWriteBurst = 20;
    static constexpr double kWritesPerSecond = 10;
    // Saves are gathered and written together at most this often.
    static constexpr std::chrono::seconds kFlushDelay{3};

    // The absolute path of the listed video at a relative path; nothing for anything else.
    using Resolve = std::function<std::optional<std::string>(const std::string& relativePath)>;
    using Changed = std::function<void(const std::string& relativePath)>;
    using Clock = std::function<std::int64_t()>;

    ProgressRoute(std::shared_ptr<ProgressStore> store, Resolve resolve, Clock clock = systemClock());
    ~ProgressRoute() override;

    // Told of every change a write made, after it was made.
    void onChanged(Changed changed) { _changed = std::move(changed); }

    void answer(QTcpSocket* socket, const HttpRequestHead& head) override;

    // The answer to a request whose body, if any, has been read.
    HttpResponse respond(const HttpRequestHead& head, const QHostAddress& client, const QByteArray& body);

    // Milliseconds since the epoch.
    static Clock systemClock();

private:
    struct Bucket {
        double tokens = kWriteBurst;
        std::int64_t filled = 0;
    };

    HttpResponse _list(bool withBody);
    std::optional<HttpResponse> _refusedWrite(const HttpRequestHead& head, const QHostAddress& client);
    void _saved();

    std::shared_ptr<ProgressStore> _store;
    Resolve _resolve;
    Clock _clock;
    Changed _changed;
    std::map<QString, Bucket> _buckets;
    QTimer _flush;
};

} // namespace lumora
