#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QWebSocketServer>

#include <QCoro/QCoroTask>

#include "base/base_service.hpp"
#include "services/client_module/client_module.hpp"
#include "web_port/own_hosts.hpp"
#include "web_port/request_head_reader.hpp"
#include "web_port/tcp_listener.hpp"

class QTcpSocket;
class QWebSocket;

namespace lumora {

// The periods of a WebSocketServer and its sessions.
struct WebSocketServerTiming {
    std::chrono::milliseconds heartbeatPeriod = ClientModule::kHeartbeatPeriod;
    std::chrono::milliseconds statusPeriod = std::chrono::seconds(60);
    // A request head must be complete within this time.
    std::chrono::milliseconds requestHeadTimeout = std::chrono::seconds(10);
};

// Accepts the connections of client apps on one address and port: every request becomes a
// WebSocket connection with its own ClientModule session, kept in a registry in connection order.
// The controller hears of each session that connects or disconnects.
// The web port (WebPort) hands its WebSocket upgrades here too (takeUpgrade); they become the
// same sessions. On its own port an upgrade from a web page (Origin) is taken only when the page
// is this server's own: apps send no Origin, browsers always do.
class HttpRequestHead;

class WebSocketServer : public QObject, public BaseService {
public:
    using SessionCallback = std::function<void(const std::shared_ptr<ClientModule>&)>;

    using Timing = WebSocketServerTiming;

    // Longest request head read before the handshake; a longer one is dropped.
    static constexpr qsizetype kMaxRequestHeadSize = RequestHeadReader::kMaxRequestHeadSize;
    // Largest frame and message a client may send; a larger one closes its connection with 1009.
    static constexpr quint64 kMaxIncomingMessageSize = quint64{1024} * 1024;

    // `requestWebRtcService` gives each new session its WebRtcService.
    explicit WebSocketServer(ClientModule::WebRtcServiceRequest requestWebRtcService = defaultWebRtcServiceRequest(),
                             Timing timing = Timing());
    ~WebSocketServer() override;

    // Stores the callbacks (even when the rest fails), then listens on exactly `address` and
    // `port`. Fails with an ApplicationException when the address and port cannot be bound.
    QCoro::Task<void> start(QHostAddress address, quint16 port, SessionCallback onConnect,
                            SessionCallback onDisconnect);
    // Stops listening and disposes every session; each leaves the registry (and onDisconnect is
    // called) once its connection has ended.
    QCoro::Task<void> stop();

    // Takes a connection that asks for an upgrade (HttpRequestHead::upgrade() is not `none`),
    // its head still in the socket's buffer: a WebSocket upgrade becomes a session, any other is
    // answered 400. Fits WebPort::setUpgradeHandler.
    void takeUpgrade(QTcpSocket* socket, const HttpRequestHead& head);

    // The live sessions in the order they connected.
    std::vector<std::shared_ptr<ClientModule>> clientModules() const;

    bool isListening() const { return _listener.isListening(); }
    // The bound port (useful after binding port 0).
    quint16 serverPort() const { return _listener.serverPort(); }

    static ClientModule::WebRtcServiceRequest defaultWebRtcServiceRequest();

private:
    struct Entry {
        std::string id;
        std::shared_ptr<ClientModule> session;
    };

    void _accept(QTcpSocket* socket);
    static void _answerBadRequest(QTcpSocket* socket, bool unsupportedVersion);
    void _acceptUpgrades();
    void _handleClient(QWebSocket* socket);
    std::string _generateClientId();
    void _clientDisconnected(const std::string& id);
    void _checkStatus() const;

    const ClientModule::WebRtcServiceRequest _requestWebRtcService;
    const Timing _timing;
    TcpListener _listener;
    OwnHosts _ownHosts;
    RequestHeadReader _reader;
    QWebSocketServer _handshaker;
    QTimer _statusTimer;
    bool _accepting = false;
    // Connections handed to the WebSocket handshake, until it has made their WebSocket.
    std::unordered_set<QTcpSocket*> _upgrading;
    SessionCallback _onConnect;
    SessionCallback _onDisconnect;
    std::list<Entry> _clients;
    std::unordered_map<std::string, std::list<Entry>::iterator> _clientIndex;
    std::int64_t _lastClientId = 0;
};

} // namespace lumora
