#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include "web_port/web_route.hpp"

namespace lumora {

class HttpRequestHead;
class LibraryService;

// GET /library/events: Server-Sent Events, one "library" event with the tree's version each time
// the tree changes, so an open page follows the library by itself; a page that reconnects with an
// older version (Last-Event-ID, or ?since=N) hears of the current one at once. A comment every
// `kKeepAlive` keeps idle connections open through proxies. Format: docs/protocols/web-port.md.
class LibraryEventsRoute : public WebRoute {
public:
    static constexpr const char* kPrefix = "/library/events";
    static constexpr std::chrono::seconds kKeepAlive{15};
    // A client that leaves this much unread is let go rather than kept in memory.
    static constexpr qint64 kMostUnread = qint64{64} * 1024;

    // `library` must outlive the route.
    explicit LibraryEventsRoute(LibraryService& library, std::chrono::milliseconds keepAlive = kKeepAlive);
    ~LibraryEventsRoute() override;
    LibraryEventsRoute(const LibraryEventsRoute&) = delete;
    LibraryEventsRoute& operator=(const LibraryEventsRoute&) = delete;

    // Keeps `socket` until the client leaves.
    void answer(QTcpSocket* socket, const HttpRequestHead& head) override;
    // Tells every open page that where the video at `path` was left has changed (a "progress"
    // event, without an id: the id stays the tree's version).
    void sendProgress(const std::string& path);
    std::size_t listeners() const { return _clients.size(); }

private:
    void _send(QTcpSocket* socket, const QByteArray& text);
    void _broadcast(const QByteArray& text);
    static QByteArray _event(std::uint64_t version);

    LibraryService& _library;
    int _listening = -1;
    std::uint64_t _sentVersion = 0;
    std::vector<QPointer<QTcpSocket>> _clients;
    QTimer _keepAlive;
};

} // namespace lumora
