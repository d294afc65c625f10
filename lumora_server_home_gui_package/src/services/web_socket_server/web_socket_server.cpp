#include "services/web_socket_server/web_socket_server.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <stdexcept>

#include <QTcpSocket>
#include <QWebSocket>

#include "web_port/http_request_head.hpp"
#include "utils/logger.hpp"

namespace lumora {

namespace {

constexpr QByteArrayView kEndOfHead = "\r\n\r\n";

std::int64_t nowInMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1000;
}

} // namespace

ClientModule::WebRtcServiceRequest WebSocketServer::defaultWebRtcServiceRequest()
{
    return [] { return std::make_shared<WebRtcService>(); };
}

WebSocketServer::WebSocketServer(ClientModule::WebRtcServiceRequest requestWebRtcService, Timing timing)
    : _requestWebRtcService(std::move(requestWebRtcService)),
      _timing(timing),
      _listener([this](QTcpSocket* socket) { _readRequestHead(socket, false); }),
      _webListener([this](QTcpSocket* socket) { _readRequestHead(socket, true); }),
      _handshaker(QString(), QWebSocketServer::NonSecureMode)
{
    connect(&_handshaker, &QWebSocketServer::newConnection, this, &WebSocketServer::_acceptUpgrades);
    _statusTimer.setInterval(_timing.statusPeriod);
    connect(&_statusTimer, &QTimer::timeout, this, &WebSocketServer::_checkStatus);
}

WebSocketServer::~WebSocketServer()
{
    _drop(_pendingRequests);
    _drop(_routed);
    for (const auto& entry : _clients) entry.session->dispose();
}

// Not a coroutine itself: the callbacks are stored at once, and the address reaches the guarded
// coroutine inside a lambda (g++ 12 destroys some coroutine arguments twice).
QCoro::Task<void> WebSocketServer::start(QHostAddress address, quint16 port, SessionCallback onConnect,
                                         SessionCallback onDisconnect)
{
    _onConnect = std::move(onConnect);
    _onDisconnect = std::move(onDisconnect);
    return errorParser([this, address, port]() -> QCoro::Task<void> {
        _accepting = false;
        _statusTimer.stop();
        if (_listener.isListening()) _listener.close();
        _webListener.close();
        _drop(_pendingRequests);
        if (!_listener.listen(address, port)) {
            throw std::runtime_error("Cannot listen on " + address.toString().toStdString() + " port "
                                     + std::to_string(port) + ": " + _listener.errorString().toStdString());
        }
        _accepting = true;
        logger.i("WebSocket server " + _listener.serverAddress().toString().toStdString() + " started on port "
                 + std::to_string(_listener.serverPort()) + ".");
        _statusTimer.start();
        co_return;
    });
}

QCoro::Task<void> WebSocketServer::stop()
{
    _statusTimer.stop();
    _accepting = false;
    _listener.close();
    _webListener.close();
    _drop(_pendingRequests);
    _drop(_routed);
    // The sessions stay registered until their connections have ended (_clientDisconnected).
    std::vector<std::shared_ptr<ClientModule>> sessions = clientModules();
    for (const auto& session : sessions) session->dispose();
    logger.i("WebSocket server stopped.");
    co_return;
}

std::vector<std::shared_ptr<ClientModule>> WebSocketServer::clientModules() const
{
    std::vector<std::shared_ptr<ClientModule>> sessions;
    sessions.reserve(_clients.size());
    for (const auto& entry : _clients) sessions.push_back(entry.session);
    return sessions;
}

std::optional<quint16> WebSocketServer::openWebPort(const QHostAddress& address, quint16 preferredPort)
{
    _webListener.close();
    std::vector<quint16> candidates;
    for (int i = 0; preferredPort != 0 && i < kWebPortAttempts && preferredPort + i <= 65535; ++i)
        candidates.push_back(quint16(preferredPort + i));
    candidates.push_back(0);
    for (const quint16 port : candidates) {
        if (_webListener.listen(address, port)) {
            if (port != preferredPort)
                logger.i("Web port " + std::to_string(preferredPort) + " is not free; using port "
                         + std::to_string(_webListener.serverPort()) + ".");
            return _webListener.serverPort();
        }
    }
    logger.e("Cannot open a web port on " + address.toString().toStdString() + ": "
             + _webListener.errorString().toStdString());
    return std::nullopt;
}

void WebSocketServer::_readRequestHead(QTcpSocket* socket, bool web)
{
    socket->setParent(this);
    if (!_accepting) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    _pendingRequests.insert(socket);
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    auto finish = [this, socket, deadline] {
        _pendingRequests.erase(socket);
        deadline->stop();
        deadline->deleteLater();
        socket->disconnect(this);
    };
    auto drop = [this, socket, finish] {
        finish();
        socket->abort();
        socket->deleteLater();
    };
    auto check = [this, socket, finish, drop, web] {
        const QByteArray available = socket->peek(kMaxRequestHeadSize + kEndOfHead.size());
        const qsizetype end = available.indexOf(kEndOfHead);
        if (end < 0) {
            if (available.size() > kMaxRequestHeadSize) drop();
            return;
        }
        finish();
        const auto head = HttpRequestHead::parse(QByteArrayView(available).first(end));
        if (!head) {
            _answerBadRequest(socket, false);
            return;
        }
        logger.i("HttpRequest request.uri " + head->uri(socket->localAddress(), socket->localPort()).toStdString());
        switch (head->upgrade()) {
        case HttpRequestHead::Upgrade::websocket:
            // The WebSocket handshake reads the head again from the socket's buffer.
            _upgrading.insert(socket);
            connect(socket, &QObject::destroyed, this, [this, socket] { _upgrading.erase(socket); });
            _handshaker.handleConnection(socket);
            break;
        case HttpRequestHead::Upgrade::unsupportedVersion: _answerBadRequest(socket, true); break;
        case HttpRequestHead::Upgrade::none:
            if (!web)
                _answerBadRequest(socket, false);
            else if (const WebRoute* route = _webRouteFor(head->target()))
                _handOver(socket, *route, *head, end + kEndOfHead.size());
            else
                _answer(socket, _webPlayer.respond(*head, socket->localAddress(), socket->localPort()));
            break;
        }
    };
    connect(socket, &QTcpSocket::readyRead, this, check);
    connect(socket, &QTcpSocket::disconnected, this, drop);
    connect(deadline, &QTimer::timeout, this, drop);
    deadline->start(_timing.requestHeadTimeout);
    if (socket->bytesAvailable() > 0) check();
}

void WebSocketServer::_answerBadRequest(QTcpSocket* socket, bool unsupportedVersion)
{
    static const QByteArray body = "This server speaks only WebSocket (RFC 6455).\n";
    QByteArray response = "HTTP/1.1 400 Bad Request\r\n"
                          "Content-Type: text/plain; charset=utf-8\r\n"
                          "Content-Length: "
                          + QByteArray::number(body.size()) + "\r\nConnection: close\r\n";
    if (unsupportedVersion) response += "Sec-WebSocket-Version: 13\r\n";
    response += "\r\n" + body;
    _answer(socket, response);
}

void WebSocketServer::_answer(QTcpSocket* socket, const QByteArray& response)
{
    socket->readAll();
    socket->write(response);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // A client that never takes its answer does not keep the connection.
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, &QTcpSocket::abort);
    deadline->start(_timing.answerTimeout);
    socket->disconnectFromHost();
}

void WebSocketServer::_drop(std::unordered_set<QTcpSocket*>& connections)
{
    // The set is taken whole first: nothing may change it while its sockets go.
    const auto dropped = std::move(connections);
    connections.clear();
    for (QTcpSocket* socket : dropped) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void WebSocketServer::addWebRoute(QByteArray prefix, WebRoute route)
{
    while (prefix.size() > 1 && prefix.endsWith('/')) prefix.chop(1);
    _webRoutes.emplace_back(std::move(prefix), std::move(route));
    std::stable_sort(_webRoutes.begin(), _webRoutes.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

const WebSocketServer::WebRoute* WebSocketServer::_webRouteFor(const QByteArray& target) const
{
    // Only origin-form targets reach a route; the page's own files answer the rest.
    if (!target.startsWith('/')) return nullptr;
    qsizetype end = target.size();
    for (const char stop : {'?', '#'}) {
        const qsizetype at = target.indexOf(stop);
        if (at >= 0) end = std::min(end, at);
    }
    const QByteArrayView path = QByteArrayView(target).first(end);
    for (const auto& [prefix, route] : _webRoutes) {
        if (!path.startsWith(prefix)) continue;
        if (path.size() == prefix.size() || path[prefix.size()] == '/' || prefix == "/") return &route;
    }
    return nullptr;
}

void WebSocketServer::_handOver(QTcpSocket* socket, const WebRoute& route, const HttpRequestHead& head,
                                qsizetype headSize)
{
    // The head leaves the socket's buffer; a body, if any, stays for the route.
    socket->read(headSize);
    _routed.insert(socket);
    connect(socket, &QObject::destroyed, this, [this, socket] { _routed.erase(socket); });
    route(socket, head);
}

void WebSocketServer::_acceptUpgrades()
{
    while (QWebSocket* socket = _handshaker.nextPendingConnection()) {
        if (!_accepting) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        _handleClient(socket);
    }
}

void WebSocketServer::_handleClient(QWebSocket* socket)
{
    // The connection underneath goes with its WebSocket, and the session can reach it (a close
    // frame without a status code can only be written there).
    for (auto found = _upgrading.begin(); found != _upgrading.end(); ++found) {
        QTcpSocket* connection = *found;
        if (connection->peerPort() == socket->peerPort() && connection->peerAddress() == socket->peerAddress()
            && connection->localPort() == socket->localPort()) {
            connection->setParent(socket);
            _upgrading.erase(found);
            break;
        }
    }
    socket->setMaxAllowedIncomingFrameSize(kMaxIncomingMessageSize);
    socket->setMaxAllowedIncomingMessageSize(kMaxIncomingMessageSize);
    const std::string id = _generateClientId();
    logger.i("Client " + id + " connected.");
    auto session = std::make_shared<ClientModule>(socket, id, _requestWebRtcService, _timing.heartbeatPeriod);
    _clientIndex[id] = _clients.insert(_clients.end(), Entry{id, session});
    if (_onConnect) _onConnect(session);

    const std::weak_ptr<ClientModule> weak = session;
    auto handle = [weak](ClientModule::Message message) {
        // The task keeps its session alive until it has finished.
        if (auto session = weak.lock()) session->handleMessage(std::move(message));
    };
    connect(socket, &QWebSocket::textMessageReceived, this, [handle](const QString& text) { handle(text); });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [handle](const QByteArray& bytes) { handle(bytes); });
    // The end of a connection is handled as its own event, after whatever is running now.
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, id, socket](QAbstractSocket::SocketError error) {
                // A peer that closes the connection ends the stream; that is no error.
                if (error == QAbstractSocket::RemoteHostClosedError) return;
                logger.e("Error: " + socket->errorString().toStdString());
                QMetaObject::invokeMethod(
                    this, [this, id] { _clientDisconnected(id); }, Qt::QueuedConnection);
            });
    // The end of a connection is handled as its own event, after whatever is running now.
    connect(
        socket, &QWebSocket::disconnected, this, [this, id] { _clientDisconnected(id); }, Qt::QueuedConnection);
}

std::string WebSocketServer::_generateClientId()
{
    // Two connections within one millisecond take the next free one, so no id is ever reused.
    _lastClientId = std::max(nowInMilliseconds(), _lastClientId + 1);
    return std::to_string(_lastClientId);
}

void WebSocketServer::_clientDisconnected(const std::string& id)
{
    const auto found = _clientIndex.find(id);
    if (found == _clientIndex.end()) return;
    const std::shared_ptr<ClientModule> session = found->second->session;
    _clients.erase(found->second);
    _clientIndex.erase(found);
    if (_onDisconnect) _onDisconnect(session);
    session->dispose();
    logger.i("Client " + id + " disconnected.");
}

void WebSocketServer::_checkStatus() const
{
    for (const auto& entry : _clients) logger.i("Checking online status for client " + entry.id);
    logger.i("Cleaning up module stack...");
}

} // namespace lumora
