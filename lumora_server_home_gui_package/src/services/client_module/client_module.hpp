#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWebSocket>

#include <QCoro/QCoroTask>

#include "base/base_service.hpp"
#include "models/message/file_control/file_control.hpp"
#include "models/message/message_model.hpp"
#include "models/message/room/room_model.hpp"
#include "models/video_file/video_file_model.hpp"
#include "services/client_module/session_trace.hpp"
#include "services/web_rtc_service/web_rtc_service.hpp"

namespace lumora {

// The server's side of one connected client app: keeps the connection alive with a heartbeat,
// reads the client's messages, builds and sends its room and records the video it has chosen.
// Always held by std::shared_ptr: a message still being handled keeps its session alive.
class ClientModule : public BaseService, public std::enable_shared_from_this<ClientModule> {
public:
    // One incoming WebSocket message: a text or bytes.
    using Message = std::variant<QString, QByteArray>;
    // The controller's answers: the video list and the link they are served under. Each waits
    // until it has a value.
    // The list is shared with the controller's state; null means the controller gave up.
    using GetFiles = std::function<QCoro::Task<RoomModel::SharedVideoFiles>()>;
    using GetLink = std::function<QCoro::Task<std::optional<std::string>>()>;
    using OnModuleUpdated = std::function<void()>;
    using WebRtcServiceRequest = std::function<std::shared_ptr<WebRtcService>()>;

    static constexpr std::chrono::milliseconds kHeartbeatPeriod{10'000};

    // Takes ownership of the open socket and starts the heartbeat: the first beat one period
    // after construction, then one every period while the socket is open.
    ClientModule(QWebSocket* socket, std::string clientId, const WebRtcServiceRequest& requestWebRtcService,
                 std::chrono::milliseconds heartbeatPeriod = kHeartbeatPeriod);
    ClientModule(const ClientModule&) = delete;
    ClientModule& operator=(const ClientModule&) = delete;
    ~ClientModule();

    const std::string& clientId() const { return _clientId; }
    const RoomModel& room() const { return _room; }
    QWebSocket* socket() const { return _socket; }

    // Installs the controller's three callbacks, replacing earlier ones.
    void setServerHandlers(GetFiles getFiles, GetLink getLink, OnModuleUpdated onModuleUpdated);

    // Handles one message from the client. Never fails: bad input is logged and absorbed.
    QCoro::Task<void> handleMessage(Message message);

    // Sends the envelope as one compact JSON text frame; fails with an ApplicationException when
    // the text cannot be sent.
    template <class T>
    QCoro::Task<void> sendMessage(MessageModel<T> message, std::function<Json(const T&)> toJsonT);
    // The room envelope, encoded by RoomModel::toJson; the video list's text is reused between
    // clients while the list is unchanged.
    QCoro::Task<void> sendMessage(MessageModel<RoomModel> message);

    // Stops the heartbeat and closes the connection with a close frame that carries no status
    // code (the client sees 1005). May be called again; each call logs.
    void dispose();

    // "ClientModule(clientId: 1712345678901, room: RoomModel(...))"
    std::string toString() const;

private:
    QCoro::Task<void> _handle([[maybe_unused]] std::shared_ptr<ClientModule> keepAlive, Message message);
    QCoro::Task<void> _internalHandler(Json json);
    QCoro::Task<void> _dispatch(const Json& json);
    QCoro::Task<void> _createRoom(RoomModel request);
    void _fileControl(const FileControl& command);
    void _beat();
    void _closeWithoutCode();
    QCoro::Task<void> _sendText(std::string text);

    struct SocketDeleter {
        void operator()(QWebSocket* socket) const;
    };

    std::unique_ptr<QWebSocket, SocketDeleter> _ownedSocket;
    QWebSocket* const _socket;
    const std::string _clientId;
    RoomModel _room;
    std::shared_ptr<WebRtcService> _webRtcService;
    QTimer _heartbeatTimer;
    GetFiles _getFiles;
    GetLink _getLink;
    OnModuleUpdated _onModuleUpdated;
    bool _disposed = false;
};

template <class T>
QCoro::Task<void> ClientModule::sendMessage(MessageModel<T> message, std::function<Json(const T&)> toJsonT)
{
    trace(kTraceOutgoing, [] { return std::string("toJsonT: (") + T::typeName + ") => JSON"; });
    co_await _sendText(compactJson(message.toJson(toJsonT)));
}

} // namespace lumora
