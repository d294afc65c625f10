/*
 * Streams Server-Sent Events to open pages. A tree listener broadcasts a "library" event when the
 * tree's version moves, and sendProgress broadcasts "progress" events. Keep-alive comments run on
 * a timer that starts with the first client and stops when the last one leaves. Each accepted
 * socket stays in the client list until its disconnected handler removes it and schedules its
 * deletion. Every write goes through _send, which aborts a client whose unsent backlog has grown
 * past kMostUnread.
 */
#include "services/library/library_events_route.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "services/library/library_response.hpp"
#include "services/library/library_service.hpp"
#include "web_port/http_request_head.hpp"
#include "web_port/request_target.hpp"

namespace lumora {

// Starting from the current version means only later changes are broadcast.
LibraryEventsRoute::LibraryEventsRoute(LibraryService& library, std::chrono::milliseconds keepAlive)
    : _library(library), _sentVersion(library.tree()->version)
{
    _listening = _library.listenTree([this](const LibraryTree::Snapshot& tree) {
        // Notifications that leave the version unchanged send nothing, so repeated calls for one
        // version give one event.
        if (tree->version == _sentVersion) return;
        _sentVersion = tree->version;
        _broadcast(_event(tree->version));
    });
    _keepAlive.setInterval(keepAlive);
    QObject::connect(&_keepAlive, &QTimer::timeout, [this] { _broadcast(": keep-alive\n\n"); });
}

LibraryEventsRoute::~LibraryEventsRoute()
{
    _library.unlistenTree(_listening);
    for (const auto& client : _clients)
        if (client) client->abort();
}

QByteArray LibraryEventsRoute::_event(std::uint64_t version)
{
    const QByteArray number = QByteArray::number(qulonglong(version));
    // Example: version 7 gives "id: 7", "event: library", "data: {"version":7}" and a blank line.
    // The id comes back as Last-Event-ID when the browser reconnects.
    return "id: " + number + "\nevent: library\ndata: {\"version\":" + number + "}\n\n";
}

void LibraryEventsRoute::sendProgress(const std::string& path)
{
    // Invalid UTF-8 in the path is replaced instead of throwing, so any file name yields a valid
    // JSON event.
    _broadcast("event: progress\ndata: "
               + QByteArray::fromStdString(
                   nlohmann::json({{"path", path}}).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
               + "\n\n");
}

void LibraryEventsRoute::answer(QTcpSocket* socket, const HttpRequestHead& head)
{
    if (head.method() != "GET") {
        LibraryResponse::text("405 Method Not Allowed", "Only GET is answered here.")
            .addField("Allow", "GET")
            .send(socket);
        return;
    }
    const auto target = RequestTarget::parse(head.target());
    const auto segments = target ? target->segmentsUnder(kPrefix) : std::nullopt;
    // Only the exact prefix is served; any further segment gets a 404.
    if (!segments || !segments->isEmpty()) {
        LibraryResponse::text("404 Not Found", "Not found.").send(socket);
        return;
    }
    // A body (none is expected) is not read, nor anything the client sends later.
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    // The client list shrinks here, and the keep-alive timer stops with the last client.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
        _clients.erase(std::remove(_clients.begin(), _clients.end(), socket), _clients.end());
        if (_clients.empty()) _keepAlive.stop();
        socket->deleteLater();
    });
    // The head is written once for the whole stream; "retry" asks the browser to wait 2000 ms
    // before reconnecting.
    socket->write(LibraryResponse::make("200 OK").setContentType("text/event-stream; charset=utf-8").head()
                  + "retry: 2000\n\n");
    _clients.emplace_back(socket);
    if (!_keepAlive.isActive()) _keepAlive.start();
    // The version the page had, when it had one.
    QByteArray since = head.header("Last-Event-ID").trimmed();
    // Last-Event-ID takes precedence; the query value covers a page opening a fresh connection by
    // itself.
    if (since.isEmpty()) since = target->queryValue(QStringLiteral("since")).value_or(QString()).toUtf8();
    bool known = false;
    // A missing or non-numeric value leaves known false, so a fresh page gets no event at once.
    // Example: had 5 with now 7 sends event 7; had 7 sends nothing.
    const qulonglong had = since.toULongLong(&known);
    const std::uint64_t now = _library.tree()->version;
    // Also a version from before a restart, which may be a larger number.
    if (known && had != now) _send(socket, _event(now));
}

void LibraryEventsRoute::_send(QTcpSocket* socket, const QByteArray& text)
{
    // A client whose unsent data is over 64 KiB is aborted instead of being queued further.
    if (socket->bytesToWrite() > kMostUnread) {
        socket->abort();
        return;
    }
    socket->write(text);
}

void LibraryEventsRoute::_broadcast(const QByteArray& text)
{
    // A client let go leaves the list from its disconnected handler.
    const auto clients = _clients;
    // Entries become null once their socket is deleted; those are skipped.
    for (const auto& client : clients)
        if (client) _send(client, text);
}

} // namespace lumora
