#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

#include "web_port/own_hosts.hpp"
#include "web_port/request_head_reader.hpp"
#include "web_port/tcp_listener.hpp"

class QTcpSocket;

namespace lumora {

class HttpRequestHead;
class WebRoute;

// The periods of a WebPort.
struct WebPortTiming {
    // A request head must be complete within this time.
    std::chrono::milliseconds requestHeadTimeout = std::chrono::seconds(10);
};

// The port browsers use: reads each request head and hands the connection to the route whose
// path prefix takes it, WebSocket upgrades to the upgrade handler. The routes and their formats:
// docs/protocols/web-port.md.
class WebPort : public QObject {
public:
    using Timing = WebPortTiming;
    // Takes a connection that asks for a WebSocket upgrade (HttpRequestHead::upgrade() is not
    // `none`), with its head still in the socket's buffer for the handshake to read.
    using UpgradeHandler = std::function<void(QTcpSocket* socket, const HttpRequestHead& head)>;

    // How many ports after the preferred one are tried before any free port.
    static constexpr int kPortAttempts = 10;

    explicit WebPort(Timing timing = Timing());
    ~WebPort() override;
    WebPort(const WebPort&) = delete;
    WebPort& operator=(const WebPort&) = delete;

    // Opens the port on `address`: `preferredPort`, else one of the next few, else any free port
    // (0 asks for any at once). Returns the port, or nothing when none could be bound. Requests
    // are answered only when their Host names `address` or one of `names` on that port, and
    // WebSocket upgrades only from the page served here.
    std::optional<quint16> open(const QHostAddress& address, quint16 preferredPort,
                                const QStringList& names = OwnHosts::computerNames());
    // Stops listening and aborts every connection whose head is being read or a route holds.
    void close();
    bool isOpen() const { return _listener.isListening(); }
    quint16 port() const { return _listener.serverPort(); }

    // Routes `prefix` (a path starting with '/', matched as whole segments: "/media" takes
    // "/media" and "/media/x", not "/mediax") to `route`. Longer prefixes win. Only origin-form
    // targets ("/path") are routed by prefix.
    void addRoute(QByteArray prefix, std::shared_ptr<WebRoute> route);
    // Answers every request no prefix takes (the page's files). Without one, such requests get 404.
    void setFallbackRoute(std::shared_ptr<WebRoute> route);
    // Without a handler, upgrades are answered 400.
    void setUpgradeHandler(UpgradeHandler handler);

private:
    void _route(QTcpSocket* socket, const HttpRequestHead& head, qsizetype headSize);
    WebRoute* _routeFor(const QByteArray& target) const;

    TcpListener _listener;
    RequestHeadReader _reader;
    std::vector<std::pair<QByteArray, std::shared_ptr<WebRoute>>> _routes;
    std::shared_ptr<WebRoute> _fallback;
    UpgradeHandler _upgrade;
    OwnHosts _ownHosts;
    // Connections taken over by a route, until they are destroyed.
    std::unordered_set<QTcpSocket*> _routed;
};

} // namespace lumora
