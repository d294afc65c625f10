/*
 * Opens a nonblocking listening socket with the POSIX calls and watches it with a QSocketNotifier
 * on the event loop. Each notification accepts every waiting connection, wraps it in a QTcpSocket
 * and hands it to the callback. When accept fails for lack of descriptors or memory, the notifier
 * is disabled. A single-shot timer then re-enables it and accepts again after kExhaustedPause.
 * close stops the timer, drops the notifier and descriptor, and resets the address, port and
 * exhausted flag; listen calls it first.
 */
#include "web_port/tcp_listener.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTcpSocket>

#include "utils/logger.hpp"

namespace lumora {

namespace {

bool toSocketAddress(const QHostAddress& address, quint16 port, sockaddr_storage& storage, socklen_t& length)
{
    // Zeroing leaves unused fields such as sin_zero and sin6_flowinfo at zero.
    std::memset(&storage, 0, sizeof storage);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
        return true;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
        // A scope id that is not a number makes toUInt return 0.
        in6->sin6_scope_id = address.scopeId().toUInt();
        length = sizeof(sockaddr_in6);
        return true;
    }
    // Any other protocol, such as a null address, has no socket address.
    return false;
}

} // namespace

TcpListener::TcpListener(ConnectionCallback onConnection) : _onConnection(std::move(onConnection))
{
    _resume.setSingleShot(true);
    QObject::connect(&_resume, &QTimer::timeout, [this] {
        if (_notifier) _notifier->setEnabled(true);
        _acceptAll();
    });
}

TcpListener::~TcpListener()
{
    close();
}

bool TcpListener::listen(const QHostAddress& address, quint16 port)
{
    close();
    sockaddr_storage storage;
    socklen_t length = 0;
    if (!toSocketAddress(address, port, storage, length)) {
        _error = QStringLiteral("Not an IP address: ") + address.toString();
        return false;
    }
    // Nonblocking makes accept4 return EAGAIN instead of blocking the event loop once the queue is
    // empty.
    const int descriptor = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        _error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // SO_REUSEADDR lets the port be bound again while earlier connections on it are still in
    // TIME_WAIT.
    const int on = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&storage), length) != 0
        || ::listen(descriptor, SOMAXCONN) != 0) {
        _error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(descriptor);
        return false;
    }
    // Reading the bound address back reports the port the system chose when 0 was asked for.
    socklen_t boundLength = sizeof storage;
    ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&storage), &boundLength);
    _address.setAddress(reinterpret_cast<sockaddr*>(&storage));
    // ss_family tells which structure holds the port.
    _port = ntohs(storage.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                               : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    _descriptor = descriptor;
    _error.clear();
    _notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    QObject::connect(_notifier.get(), &QSocketNotifier::activated, [this] { _acceptAll(); });
    return true;
}

void TcpListener::close()
{
    _resume.stop();
    _notifier.reset();
    if (_descriptor >= 0) ::close(_descriptor);
    _descriptor = -1;
    _address.clear();
    _port = 0;
    _exhausted = false;
}

void TcpListener::_acceptAll()
{
    // The descriptor is re-checked on every turn, so a close made from inside the callback ends
    // the loop.
    while (_descriptor >= 0) {
        const int connection = ::accept4(_descriptor, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection >= 0) {
            if (_exhausted) logger.i("Accepting connections again.");
            _exhausted = false;
            auto* socket = new QTcpSocket();
            // The QTcpSocket did not take the descriptor, so it is closed here.
            if (!socket->setSocketDescriptor(connection)) {
                ::close(connection);
                delete socket;
                continue;
            }
            _onConnection(socket);
            continue;
        }
        switch (errno) {
        case EINTR:
        case ECONNABORTED:
        // These fail only the one connection, so the next accept is tried at once.
        case EPROTO: continue;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            // The waiting connections stay queued until descriptors are free again.
            if (!_exhausted) logger.w("Out of file descriptors: new connections wait for a moment.");
            // The flag makes the warning appear once per shortage, and the info line once on
            // recovery.
            _exhausted = true;
            if (_notifier) _notifier->setEnabled(false);
            // After 100 ms the constructor's timer re-enables the notifier and drains the queue.
            _resume.start(kExhaustedPause);
            return;
        default: return; // EAGAIN: nothing more waiting
        }
    }
}

} // namespace lumora
