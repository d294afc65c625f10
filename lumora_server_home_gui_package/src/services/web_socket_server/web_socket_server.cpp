#include "services/web_socket_server/web_socket_server.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <stdexcept>

#include <QTcpSocket>
#include <QWebSocket>

#include "web_port/http_request_head.hpp"
#include "web_port/http_response.hpp"
#include "utils/logger.hpp"

namespace lumora {

namespace {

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
      _listener([this](QTcpSocket* socket) { _accept(socket); }),
      _reader(timing.requestHeadTimeout, "This server speaks only WebSocket (RFC 6455).",
              [this](QTcpSocket* socket, const HttpRequestHead& head, qsizetype) {
                  if (head.upgrade() == HttpRequestHead::Upgrade::none)
                      _answerBadRequest(socket, false);
                  else if (!_ownHosts.isOwnOrigin(head.header("origin")))
                      HttpResponse::text("403 Forbidden", "WebSocket connections from web pages are taken only "
                                                          "from this server's own page.")
                          .send(socket);
                  else
                      takeUpgrade(socket, head);
              }),
      _handshaker(QString(), QWebSocketServer::NonSecureMode)
{
    connect(&_handshaker, &QWebSocketServer::newConnection, this, &WebSocketServer::_acceptUpgrades);
    _statusTimer.setInterval(_timing.statusPeriod);
    connect(&_statusTimer, &QTimer::timeout, this, &WebSocketServer::_checkStatus);
}

WebSocketServer::~WebSocketServer()
{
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
        _reader.dropAll();
        if (!_listener.listen(address, port)) {
            throw std::runtime_error("Cannot listen on " + address.toString().toStdString() + " port "
                                     + std::to_string(port) + ": " + _listener.errorString().toStdString());
        }
        _ownHosts = OwnHosts(address, _listener.serverPort());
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
    _reader.dropAll();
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

void WebSocketServer::_accept(QTcpSocket* socket)
{
    if (!_accepting) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    _reader.read(socket);
}

void WebSocketServer::takeUpgrade(QTcpSocket* socket, const HttpRequestHead& head)
{
    if (head.upgrade() != HttpRequestHead::Upgrade::websocket) {
        _answerBadRequest(socket, head.upgrade() == HttpRequestHead::Upgrade::unsupportedVersion);
        return;
    }
    // The server owns the connection from here, whichever port it came from, so it goes (after
    // every connection to this server is gone) when the server does.
    socket->setParent(this);
    // The WebSocket handshake reads the head again from the socket's buffer.
    _upgrading.insert(socket);
    connect(socket, &QObject::destroyed, this, [this, socket] { _upgrading.erase(socket); });
    _handshaker.handleConnection(socket);
}

void WebSocketServer::_answerBadRequest(QTcpSocket* socket, bool unsupportedVersion)
{
    HttpResponse response = HttpResponse::text("400 Bad Request", "This server speaks only WebSocket (RFC 6455).");
    if (unsupportedVersion) response.addField("Sec-WebSocket-Version", "13");
    response.send(socket);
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
