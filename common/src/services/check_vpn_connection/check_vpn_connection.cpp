/*
 * Reports a VPN as active when any listed network interface's name contains one of six fragments,
 * matched as case-sensitive substrings. For example, "utun3" and "ppp0" match, while "TUN0" and
 * "eth0" do not.
 */
#include "services/check_vpn_connection/check_vpn_connection.hpp"

#include <algorithm>
#include <array>

#include "utils/network_interfaces.hpp"

namespace lumora {

QCoro::Task<bool> CheckVpnConnection::isVpnActive()
{
    static constexpr std::array<const char*, 6> vpnNameParts = {"tap", "tun", "ppp", "ipsec", "utun", "pptp"};
    const auto interfaces = listNetworkInterfaces();
    co_return std::any_of(interfaces.begin(), interfaces.end(), [](const NetworkInterfaceAddresses& interface) {
        return std::any_of(vpnNameParts.begin(), vpnNameParts.end(), [&](const char* part) {
            return interface.name.contains(QLatin1String(part), Qt::CaseSensitive);
        });
    });
}

} // namespace lumora
