#include "services/client_module/client_module.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include <QTcpSocket>

#include "base/application_exception.hpp"
#include "services/client_module/room_envelope_text.hpp"
#include "utils/log_text.hpp"
#include "utils/logger.hpp"

namespace lumora {

namespace {

// Deeper nesting is refused while parsing, before reading or printing it could exhaust the stack.
constexpr int kMaxJsonDepth = 256;

Json parseMessage(const std::string& text)
{
    return Json::parse(text, [](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxJsonDepth)
            throw std::runtime_error("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        return true;
    });
}

std::string textFormOf(const ClientModule::Message& message)
{
    // The trace shows whole messages, but a client's control characters never reach the terminal.
    if (const auto* text = std::get_if<QString>(&message))
        return logSafe(text->toStdString(), std::numeric_limits<std::size_t>::max());
    const auto& bytes = std::get<QByteArray>(message);
    return "binary message of " + std::to_string(bytes.size()) + " bytes";
}

// A failure's text may quote the client: nlohmann's parse errors show what they last read (a
// whole megabyte-long number), a refused command is shown as sent. It goes to the log written out
// and cut short.
[[noreturn]] void rethrowLogSafe()
{
    throw ApplicationException(logSafe(textOf(std::current_exception())));
}

// What a peer-connection message carries, as the log shows it: a text as itself, anything else as
// compact JSON.
std::string peerDataText(const Json& json)
{
    const auto data = json.find("data");
    if (data == json.end()) return "null";
    if (data->is_string()) return logSafe(data->get_ref<const std::string&>());
    return logSafe(compactJson(*data));
}

// The close frame that ends a session from the server's side: no status code and no reason, so
// the client sees 1005 ("no status received"). QWebSocket::close() always writes a code.
constexpr char kBareCloseFrame[] = {char(0x88), char(0x00)};

} // namespace

void ClientModule::SocketDeleter::operator()(QWebSocket* socket) const
{
    // The socket may be in the middle of emitting the signal that ended this session.
    socket->deleteLater();
}

ClientModule::ClientModule(QWebSocket* socket, std::string clientId, const WebRtcServiceRequest& requestWebRtcService,
                           std::chrono::milliseconds heartbeatPeriod)
    : _ownedSocket(socket),
      _socket(socket),
      _clientId(std::move(clientId)),
      _webRtcService(requestWebRtcService ? requestWebRtcService() : nullptr)
{
    // Qt splits a message into frames of 512 KiB by default; clients expect a room, however many
    // videos it lists, as one text frame.
    _socket->setOutgoingFrameSize(QWebSocket::maxOutgoingFrameSize());
    _heartbeatTimer.setInterval(heartbeatPeriod);
    QObject::connect(&_heartbeatTimer, &QTimer::timeout, [this] { _beat(); });
    _heartbeatTimer.start();
}

ClientModule::~ClientModule()
{
    _heartbeatTimer.stop();
}

void ClientModule::setServerHandlers(GetFiles getFiles, GetLink getLink, OnModuleUpdated onModuleUpdated)
{
    _getFiles = std::move(getFiles);
    _getLink = std::move(getLink);
    _onModuleUpdated = std::move(onModuleUpdated);
}

void ClientModule::_beat()
{
    if (_socket->state() != QAbstractSocket::ConnectedState) return;
    _socket->sendTextMessage(QString::fromLatin1(kHeartbeatText));
}

QCoro::Task<void> ClientModule::handleMessage(Message message)
{
    return _handle(weak_from_this().lock(), std::move(message));
}

QCoro::Task<void> ClientModule::_handle([[maybe_unused]] std::shared_ptr<ClientModule> keepAlive, Message message)
{
    trace(kTraceIncoming, [&] { return "[" + _clientId + "]: " + textFormOf(message); });
    co_await errorAbsorbParser([this, &message]() -> QCoro::Task<void> {
        try {
            const auto* text = std::get_if<QString>(&message);
            if (!text || text->isEmpty()) co_return;
            Json json = parseMessage(text->toStdString());
            if (!json.is_object()) co_return;
            co_await _internalHandler(std::move(json));
        } catch (...) {
            rethrowLogSafe();
        }
    });
}

QCoro::Task<void> ClientModule::_internalHandler(Json json)
{
    co_await errorAbsorbParser([this, &json]() -> QCoro::Task<void> {
        try {
            co_await _dispatch(json);
        } catch (...) {
            rethrowLogSafe();
        }
    });
}

QCoro::Task<void> ClientModule::_dispatch(const Json& json)
{
    std::optional<SocketAction> action;
    if (const auto found = json.find("action"); found != json.end() && found->is_string())
        action = socketActionFromJson(found->get_ref<const std::string&>());
    if (!action) co_return;
    const auto data = json.find("data");
    const bool dataIsObject = data != json.end() && data->is_object();
    switch (*action) {
    case SocketAction::createRoom:
        if (!dataIsObject) co_return;
        co_await _createRoom(RoomModel::fromJson(*data));
        if (const OnModuleUpdated onModuleUpdated = _onModuleUpdated; onModuleUpdated && !_disposed) onModuleUpdated();
        break;
    case SocketAction::controlVideoFile:
        if (dataIsObject) _fileControl(FileControl::fromJson(*data));
        break;
    case SocketAction::iceCandidate:
    case SocketAction::sessionDescription: logger.i(peerDataText(json)); break;
    case SocketAction::updateServerState: break;
    }
}

QCoro::Task<void> ClientModule::_createRoom(RoomModel request)
{
    // Copies: the callbacks may be replaced while this request waits on them.
    const GetFiles getFiles = _getFiles;
    const GetLink getLink = _getLink;
    RoomModel::SharedVideoFiles files;
    if (getFiles) files = co_await getFiles();
    std::optional<std::string> link;
    if (getLink) link = co_await getLink();
    // A client that left while the server was still waiting for its list or link gets nothing.
    if (!files || !link || _disposed) co_return;
    _room =
        RoomModel::sharingFiles(_clientId, request.roomName(), std::move(*link), std::move(files), request.videoFile());
    co_await sendMessage(MessageModel<RoomModel>(SocketAction::createRoom, true, "", "", _room));
}

QCoro::Task<void> ClientModule::sendMessage(MessageModel<RoomModel> message)
{
    trace(kTraceOutgoing, [] { return std::string("toJsonT: (RoomModel) => JSON"); });
    co_await _sendText(roomEnvelopeText(message));
}

void ClientModule::_fileControl(const FileControl& command)
{
    const auto& files = _room.videoFiles();
    if (std::find(files.begin(), files.end(), command.file()) == files.end()) return;
    if (command.action() == FileControlType::play)
        _room = _room.copyWith({.videoFile = std::optional<VideoFileModel>(command.file())});
    else if (command.action() == FileControlType::stop)
        _room = _room.copyWith({.videoFile = std::optional<VideoFileModel>()});
}

QCoro::Task<void> ClientModule::_sendText(std::string text)
{
    co_await errorParser([this, &text]() -> QCoro::Task<void> {
        if (_socket->state() != QAbstractSocket::ConnectedState)
            throw std::runtime_error("Cannot send to client " + _clientId + ": the connection is not open.");
        const qint64 sent = _socket->sendTextMessage(QString::fromUtf8(text.data(), qsizetype(text.size())));
        if (sent != qint64(text.size()))
            throw std::runtime_error("Cannot send to client " + _clientId + ": "
                                     + _socket->errorString().toStdString());
        trace(kTraceOutgoing, [&] { return "[" + _clientId + "]: " + text; });
        co_return;
    });
}

void ClientModule::dispose()
{
    _disposed = true;
    _heartbeatTimer.stop();
    _closeWithoutCode();
    logger.i("Client " + _clientId + " disconnected and resources released.");
}

void ClientModule::_closeWithoutCode()
{
    if (_socket->state() != QAbstractSocket::ConnectedState) {
        _socket->close();
        return;
    }
    // The connection underneath, which the server hands to the QWebSocket as its child. Without
    // it only QWebSocket::close() remains, which sends 1000.
    auto* connection = _socket->findChild<QTcpSocket*>();
    if (!connection || connection->state() != QAbstractSocket::ConnectedState) {
        _socket->close();
        return;
    }
    // After whatever is still queued, as QWebSocket::close() does; the connection then ends once
    // everything is written, and the QWebSocket follows its state to "disconnected".
    connection->write(kBareCloseFrame, sizeof kBareCloseFrame);
    connection->disconnectFromHost();
}

std::string ClientModule::toString() const
{
    return "ClientModule(clientId: " + _clientId + ", room: " + _room.toString() + ")";
}

} // namespace lumora
