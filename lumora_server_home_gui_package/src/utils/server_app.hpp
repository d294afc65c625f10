#pragma once

#include <QCoro/QCoroTask>
#include <QHostAddress>

#include "utils/server_address.hpp"

namespace lumora {

// Chooses the IPv4 address on which client apps of the local network reach this machine. Tries,
// one after the other, the first private interface address, the local address of a UDP socket
// that sent towards a public resolver, a private address of the local host name, and finally the
// source of the echo of a broadcast probe. Fails only when the probe gets no echo.
QCoro::Task<ServerAddress> retrieveIPAddress();

// True for IPv4 addresses inside the RFC 1918 ranges (10/8, 172.16/12, 192.168/16) only.
bool _isPrivateAddress(const QHostAddress& address);

} // namespace lumora
