/*
 * Collects each interface's usable addresses from QNetworkInterface. Loopback and link-local
 * addresses are dropped, and so are addresses of other families when a family is given.
 */
#include "utils/network_interfaces.hpp"

#include <QNetworkInterface>

namespace lumora {

std::vector<NetworkInterfaceAddresses>
listNetworkInterfaces(std::optional<QAbstractSocket::NetworkLayerProtocol> family)
{
    std::vector<NetworkInterfaceAddresses> result;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        NetworkInterfaceAddresses listed{interface.name(), {}};
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress& address = entry.ip();
            if (address.isLoopback() || address.isLinkLocal()) continue;
            if (family && address.protocol() != *family) continue;
            listed.addresses.push_back(address);
        }
        // An interface whose addresses were all filtered out is not listed.
        if (!listed.addresses.empty()) result.push_back(std::move(listed));
    }
    return result;
}

} // namespace lumora
