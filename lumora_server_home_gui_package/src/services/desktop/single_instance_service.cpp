#include "services/desktop/single_instance_service.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QCoro/QCoroLocalSocket>
#include <QCoro/QCoroTimer>

#include "utils/logger.hpp"

namespace lumora {

namespace {
const QByteArray focusRequest = "focus\n";
const QByteArray focusDone = "ok";
} // namespace

SingleInstanceService::SingleInstanceService(QString folder, QString name, QObject* parent)
    : QObject(parent),
      _lockPath(QDir(folder).filePath(name + QStringLiteral(".lock"))),
      _socketPath(QDir(folder).filePath(name + QStringLiteral(".socket")))
{
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = _server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _answer(socket); });
            if (socket->bytesAvailable() > 0) _answer(socket);
        }
    });
}

SingleInstanceService::~SingleInstanceService()
{
    // Stop answering before the lock goes, so no later copy finds a socket without an owner.
    _server.close();
}

QString SingleInstanceService::defaultFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return folder;
}

bool SingleInstanceService::isFirstInstance()
{
    if (_first) return *_first;
    QDir().mkpath(QFileInfo(_lockPath).absolutePath());
    _lock = std::make_unique<QLockFile>(_lockPath);
    // Only a dead holder makes a lock stale, however long the first copy has been running.
    _lock->setStaleLockTime(0);
    _first = _lock->tryLock(0);
    if (*_first) {
        _listen();
    } else if (_lock->error() != QLockFile::LockFailedError) {
        // Neither held by another copy nor taken: the folder is unusable, so no copy could ever
        // prove it is first. Run rather than refuse to start.
        logger.w(QStringLiteral("Cannot take the single-instance lock ") + _lockPath);
        _first = true;
    }
    return *_first;
}

void SingleInstanceService::_listen()
{
    // We hold the lock, so a socket file left here belongs to a copy that is gone.
    QLocalServer::removeServer(_socketPath);
    if (!_server.listen(_socketPath))
        logger.w(QStringLiteral("Cannot answer focus requests on ") + _socketPath + QStringLiteral(": ")
                 + _server.errorString());
}

void SingleInstanceService::_answer(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > 1024) socket->abort();
        return;
    }
    const QByteArray request = socket->readLine();
    if (request != focusRequest) {
        socket->abort();
        return;
    }
    std::optional<QString> failure;
    if (_focusHandler) {
        failure = _focusHandler();
    } else {
        failure = QStringLiteral("the running copy has no window yet");
    }
    socket->write(failure ? failure->toUtf8().replace('\n', ' ') + '\n' : focusDone + '\n');
    socket->disconnectFromServer();
}

QCoro::Task<std::optional<QString>> SingleInstanceService::focusRunningInstance(std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    QString lastError;
    while (true) {
        QLocalSocket socket;
        // A local connection is made or refused at once; only a full backlog leaves it pending.
        socket.connectToServer(_socketPath);
        if (socket.state() == QLocalSocket::ConnectingState) {
            const auto wait = std::min(std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 1)),
                                       std::chrono::milliseconds(500));
            co_await qCoro(socket).waitForConnected(wait);
        }
        // The first copy may hold the lock but not listen yet: try again until the deadline.
        if (socket.state() == QLocalSocket::ConnectedState) {
            socket.write(focusRequest);
            QByteArray reply;
            while (!reply.contains('\n') && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
                const auto wait = std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 1));
                if (!co_await qCoro(socket).waitForReadyRead(wait)) break;
                reply += socket.readAll();
            }
            reply += socket.readAll();
            const qsizetype end = reply.indexOf('\n');
            if (end < 0) co_return QStringLiteral("the running copy did not answer");
            const QByteArray answer = reply.left(end);
            if (answer == focusDone) co_return std::nullopt;
            co_return QString::fromUtf8(answer);
        }
        lastError = socket.errorString();
        if (deadline.hasExpired()) co_return lastError;
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(std::chrono::milliseconds(50));
        co_await pause;
    }
}

} // namespace lumora
