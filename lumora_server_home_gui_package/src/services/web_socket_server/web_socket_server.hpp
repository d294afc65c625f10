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
#include "services/web_player/web_player.hpp"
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
    // A plain HTTP answer must have been taken by its client within this time.
    std::chrono::milliseconds answerTimeout = std::chrono::seconds(30);
};

// Accepts the connections of client apps on one address and port: every request becomes a
// WebSocket connection with its own ClientModule session, kept in a registry in connection order.
// The controller hears of each session that connects or disconnects.
// A second port, the web port, serves the web player to browsers; its WebSocket upgrades become
// the same sessions.
class HttpRequestHead;

class WebSocketServer : public QObject, public BaseService {
public:
    using SessionCallback = std::function<void(const std::shared_ptr<ClientModule>&)>;

    using Timing = WebSocketServerTiming;
    // Answers plain HTTP requests on the web port under a path prefix. It takes the connection
    // over with the request head already read from it, and ends it when done; connections still
    // held when the server stops are aborted.
    using WebRoute = std::function<void(QTcpSocket* socket, const HttpRequestHead& head)>;

    // Longest request head read before the handshake; a longer one is dropped.
    static constexpr qsizetype kMaxRequestHeadSize = qsizetype{16} * 1024;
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
    // called) once its connection has ended. Closes the web port too.
    QCoro::Task<void> stop();

    // Opens the web port on `address`: `preferredPort`, else one of the next few, else any free
    // port (0 asks for any at once). Returns the port, or nothing when none could be bound.
    std::optional<quint16> openWebPort(const QHostAddress& address, quint16 preferredPort);
    // How many ports after the preferred one are tried before any free port.
    static constexpr int kWebPortAttempts = 10;

    // Routes `prefix` (a path starting with '/', matched as a whole segment: "/media" takes
    // "/media" and "/media/x", not "/mediax") to `route` instead of the page's files. Longer
    // prefixes win.
    void addWebRoute(QByteArray prefix, WebRoute route);

    // The live sessions in the order they connected.
    std::vector<std::shared_ptr<ClientModule>> clientModules() const;

    bool isListening() const { return _listener.isListening(); }
    // The bound port (useful after binding port 0).
    quint16 serverPort() const { return _listener.serverPort(); }
    bool isWebPortOpen() const { return _webListener.isListening(); }

    static ClientModule::WebRtcServiceRequest defaultWebRtcServiceRequest();

private:
    struct Entry {
        std::string id;
        std::shared_ptr<ClientModule> session;
    };

    void _readRequestHead(QTcpSocket* socket, bool web);
    void _answerBadRequest(QTcpSocket* socket, bool unsupportedVersion);
    void _answer(QTcpSocket* socket, const QByteArray& response);
    // Aborts and lets go of every connection in `connections` (pending heads, routed ones).
    void _drop(std::unordered_set<QTcpSocket*>& connections);
    const WebRoute* _webRouteFor(const QByteArray& target) const;
    // `headSize` bytes, the request head with its blank line, are still in the socket's buffer.
    void _handOver(QTcpSocket* socket, const WebRoute& route, const HttpRequestHead& head, qsizetype headSize);
    void _acceptUpgrades();
    void _handleClient(QWebSocket* socket);
    std::string _generateClientId();
    void _clientDisconnected(const std::string& id);
    void _checkStatus() const;

    const ClientModule::WebRtcServiceRequest _requestWebRtcService;
    const Timing _timing;
    TcpListener _listener;
    TcpListener _webListener;
    WebPlayer _webPlayer;
    QWebSocketServer _handshaker;
    QTimer _statusTimer;
    bool _accepting = false;
    // Connections whose request head is still being read.
    std::unordered_set<QTcpSocket*> _pendingRequests;
    // Connections handed to the WebSocket handshake, until it has made their WebSocket.
    std::unordered_set<QTcpSocket*> _upgrading;
    // Connections taken over by a web route, until they are destroyed.
    std::unordered_set<QTcpSocket*> _routed;
    std::vector<std::pair<QByteArray, WebRoute>> _webRoutes;
    SessionCallback _onConnect;
    SessionCallback _onDisconnect;
    std::list<Entry> _clients;
    std::unordered_map<std::string, std::list<Entry>::iterator> _clientIndex;
    std::int64_t _lastClientId = 0;
};

} // namespace lumora
