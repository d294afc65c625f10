/*
 * Finds this machine's LAN IPv4 address by trying four sources in turn and stopping at the first
 * that yields one. The first three give nothing when they find nothing. The last, a broadcast
 * probe whose echo is awaited, throws when no echo arrives. The host-name lookup wraps Qt's
 * callback in a QFuture so that it can be awaited.
 */
#include "utils/server_app.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QPromise>
#include <QStringList>
#include <QUdpSocket>

#include "utils/network_interfaces.hpp"

namespace lumora {

namespace {

// Each wait for incoming datagrams ends after this long; any datagram that arrives starts a new
// wait.
constexpr std::chrono::milliseconds echoInactivityLimit{100};

std::optional<ServerAddress> _getServerAddress()
{
    // Interfaces and their addresses are taken in listed order; the first private one wins and
    // carries no host name.
    for (const auto& interface : listNetworkInterfaces(QAbstractSocket::IPv4Protocol)) {
        for (const QHostAddress& address : interface.addresses) {
            if (_isPrivateAddress(address)) return ServerAddress(address);
        }
    }
    return std::nullopt;
}

// An unconnected socket keeps reporting the any-address after sending, so in practice this step
// finds something only where the system binds the socket to the outgoing address.
std::optional<ServerAddress> _getAddressByRemoteConnection()
{
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::AnyIPv4, 0)) return std::nullopt;
    // An empty datagram is enough to make the system pick a route; a write error ends this step.
    if (socket.writeDatagram(QByteArray(), QHostAddress(QStringLiteral("8.8.8.8")), 53) < 0) return std::nullopt;
    const QHostAddress local = socket.localAddress();
    // A null address or one that is still the any-address teaches nothing.
    if (local.isNull() || local.toString() == QLatin1String("0.0.0.0")) return std::nullopt;
    return ServerAddress(local);
}

QString _getValidHostname()
{
    return QHostInfo::localHostName();
}

QCoro::Task<QHostInfo> lookUpHost(const QString& name)
{
    // Shared with the callback, which adds the result and finishes the future that this coroutine
    // awaits.
    auto promise = std::make_shared<QPromise<QHostInfo>>();
    QFuture<QHostInfo> future = promise->future();
    promise->start();
    // The context lives in the coroutine frame during the await; if it is destroyed, Qt does not
    // deliver the callback.
    QObject context;
    QHostInfo::lookupHost(name, &context, [promise](const QHostInfo& info) {
        promise->addResult(info);
        promise->finish();
    });
    co_return co_await future;
}

QCoro::Task<std::optional<ServerAddress>> _getAddressByLocalHostname()
{
    const QString hostName = _getValidHostname();
    if (hostName.isEmpty()) co_return std::nullopt;
    const QHostInfo info = co_await lookUpHost(hostName);
    // A failed lookup gives nothing rather than an error.
    if (info.error() != QHostInfo::NoError) co_return std::nullopt;
    for (const QHostAddress& address : info.addresses()) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol) continue;
        // The first private IPv4 address other than loopback is returned together with the host
        // name that found it.
        if (address.toString() != QLatin1String("127.0.0.1") && _isPrivateAddress(address))
            co_return ServerAddress(address, hostName);
    }
    co_return std::nullopt;
}

// Broadcasts one random byte to the socket's own port and takes the source address of its echo.
QCoro::Task<ServerAddress> _retrieveIPAddress()
{
    std::mt19937 generator(std::random_device{}());
    // The probe byte picks out the echo among other datagrams that reach the port.
    const auto probe = static_cast<char>(std::uniform_int_distribution<int>(0, 254)(generator));

    QUdpSocket socket;
    if (!socket.bind(QHostAddress::AnyIPv4, 0)) throw std::runtime_error(socket.errorString().toStdString());
    // A short write is treated as a failure, just like an error.
    if (socket.writeDatagram(QByteArray(1, probe), QHostAddress::Broadcast, socket.localPort()) != 1)
        throw std::runtime_error(socket.errorString().toStdString());
    for (;;) {
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket.receiveDatagram();
            // Datagrams that are not the one-byte probe are read and dropped.
            if (datagram.data().size() == 1 && datagram.data().at(0) == probe) {
                QHostAddress source = datagram.senderAddress();
                // A socket bound to the IPv4 any-address may report IPv4-mapped IPv6 sources.
                bool isIPv4 = false;
                const quint32 ipv4 = source.toIPv4Address(&isIPv4);
                if (isIPv4) source = QHostAddress(ipv4);
                co_return ServerAddress(source);
            }
        }
        // qCoro returns false when no readyRead arrives within the limit, and that ends the search
        // with an exception.
        if (!co_await qCoro(&socket, &QUdpSocket::readyRead, echoInactivityLimit))
            throw std::runtime_error("No element: no echo of the address probe arrived");
    }
}

} // namespace

bool _isPrivateAddress(const QHostAddress& address)
{
    // Works on the dotted text, so an address that does not split into four parts, such as an IPv6
    // one, is not private.
    const QStringList parts = address.toString().split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    bool firstOk = false, secondOk = false;
    const int first = parts[0].toInt(&firstOk, 10);
    const int second = parts[1].toInt(&secondOk, 10);
    if (!firstOk || !secondOk) return false;
    return first == 10 || (first == 172 && second >= 16 && second <= 31) || (first == 192 && second == 168);
}

QCoro::Task<ServerAddress> retrieveIPAddress()
{
    // Each step runs only when the earlier ones found nothing.
    if (auto address = _getServerAddress()) co_return *address;
    if (auto address = _getAddressByRemoteConnection()) co_return *address;
    if (auto address = co_await _getAddressByLocalHostname()) co_return *address;
    co_return co_await _retrieveIPAddress();
}

} // namespace lumora
