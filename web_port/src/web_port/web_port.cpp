/*
 * Wires a TcpListener to a RequestHeadReader, so every accepted socket first has its head read.
 * _route then checks the Host header and passes upgrades through an Origin check to the upgrade
 * handler. Everything else goes to the route with the longest matching prefix, or to the fallback.
 * Sockets handed to a route are tracked in `_routed` until destroyed, so close can abort them
 * along with the ones still being read.
 */
#include "web_port/web_port.hpp"

#include <algorithm>

#include <QTcpSocket>

#include "utils/logger.hpp"
#include "web_port/http_request_head.hpp"
#include "web_port/http_response.hpp"
#include "web_port/request_target.hpp"
#include "web_port/web_route.hpp"

namespace lumora {

WebPort::WebPort(Timing timing)
    : _listener([this](QTcpSocket* socket) { _reader.read(socket); }),
      _reader(timing.requestHeadTimeout, "The request could not be read.",
              [this](QTcpSocket* socket, const HttpRequestHead& head, qsizetype headSize) {
                  _route(socket, head, headSize);
              })
{
}

WebPort::~WebPort()
{
    close();
}

std::optional<quint16> WebPort::open(const QHostAddress& address, quint16 preferredPort, const QStringList& names)
{
    _listener.close();
    std::vector<quint16> candidates;
    // The sum is an int, so it cannot wrap. 8080 gives 8080 to 8089, then 0. 65530 gives 65530 to
    // 65535, then 0. 0 gives only 0.
    for (int i = 0; preferredPort != 0 && i < kPortAttempts && preferredPort + i <= 65535; ++i)
        candidates.push_back(quint16(preferredPort + i));
    candidates.push_back(0);
    for (const quint16 port : candidates) {
        if (_listener.listen(address, port)) {
            // When 0 was preferred and 0 succeeds, nothing is logged.
            if (port != preferredPort)
                logger.i("Web port " + std::to_string(preferredPort) + " is not free; using port "
                         + std::to_string(_listener.serverPort()) + ".");
            // Host checks use the port actually bound, not the one preferred.
            _ownHosts = OwnHosts(address, _listener.serverPort(), names);
            return _listener.serverPort();
        }
    }
    logger.e("Cannot open a web port on " + address.toString().toStdString() + ": "
             + _listener.errorString().toStdString());
    return std::nullopt;
}

void WebPort::close()
{
    _listener.close();
    _reader.dropAll();
    // The set is taken whole first: nothing may change it while its sockets go.
    const auto dropped = std::move(_routed);
    _routed.clear();
    for (QTcpSocket* socket : dropped) {
        // Cutting the connections to this port keeps the destroyed handler from running for this
        // socket.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void WebPort::addRoute(QByteArray prefix, std::shared_ptr<WebRoute> route)
{
    while (prefix.size() > 1 && prefix.endsWith('/')) prefix.chop(1);
    _routes.emplace_back(std::move(prefix), std::move(route));
    // Longest first, so _routeFor meets "/media/thumbs" before "/media". The sort is stable, so
    // among prefixes of equal length the one added first wins.
    std::stable_sort(_routes.begin(), _routes.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

void WebPort::setFallbackRoute(std::shared_ptr<WebRoute> route)
{
    _fallback = std::move(route);
}

void WebPort::setUpgradeHandler(UpgradeHandler handler)
{
    _upgrade = std::move(handler);
}

WebRoute* WebPort::_routeFor(const QByteArray& target) const
{
    const auto parsed = RequestTarget::parse(target);
    // Absolute-form or unparseable targets skip the prefixes and go to the fallback; with no
    // fallback they get 404.
    if (parsed && parsed->isOriginForm()) {
        for (const auto& [prefix, route] : _routes) {
            if (parsed->isUnder(prefix)) return route.get();
        }
    }
    return _fallback.get();
}

void WebPort::_route(QTcpSocket* socket, const HttpRequestHead& head, qsizetype headSize)
{
    // A page of another site whose name has been pointed at this address still names that site.
    if (!_ownHosts.isOwnHost(head.header("host"))) {
        HttpResponse::text("421 Misdirected Request", "This server answers only to its own address and name.")
            .send(socket);
        return;
    }
    if (head.upgrade() != HttpRequestHead::Upgrade::none) {
        // Browsers let any page open a WebSocket anywhere; only they send Origin, and always.
        if (!_ownHosts.isOwnPage(head.header("origin"), head.header("host"))) {
            HttpResponse::text("403 Forbidden", "WebSocket connections are taken only from the page served here.")
                .send(socket);
            return;
        }
        if (_upgrade)
            _upgrade(socket, head);
        else
            HttpResponse::text("400 Bad Request", "This port takes no WebSocket upgrades.").send(socket);
        return;
    }
    // Only requests that are not upgrades reach the routes.
    WebRoute* route = _routeFor(head.target());
    if (!route) {
        HttpResponse::text("404 Not Found", "Not found.").send(socket);
        return;
    }
    // The head leaves the socket's buffer; a body, if any, stays for the route.
    socket->read(headSize);
    _routed.insert(socket);
    // The socket leaves `_routed` when it is destroyed, so close never aborts a deleted socket.
    connect(socket, &QObject::destroyed, this, [this, socket] { _routed.erase(socket); });
    route->answer(socket, head);
}

} // namespace lumora
