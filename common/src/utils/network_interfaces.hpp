#pragma once

#include <optional>
#include <vector>

#include <QAbstractSocket>
#include <QHostAddress>
#include <QString>

namespace lumora {

struct NetworkInterfaceAddresses {
    QString name;
    std::vector<QHostAddress> addresses;
};

// The machine's network interfaces in the order the system lists them, each with its addresses
// of the given family (every family when none is given). Loopback and link-local addresses are
// left out, and so are interfaces left without any address.
std::vector<NetworkInterfaceAddresses>
listNetworkInterfaces(std::optional<QAbstractSocket::NetworkLayerProtocol> family = std::nullopt);

} // namespace lumora
