#pragma once

#include <QCoro/QCoroTask>

namespace lumora {

// Tells whether a VPN connection is active on this machine, judged by interface names.
class CheckVpnConnection {
public:
    // True when an interface with an address (loopback and link-local ones aside) has a name
    // containing "tap", "tun", "ppp", "ipsec", "utun" or "pptp" (case-sensitive).
    static QCoro::Task<bool> isVpnActive();
};

} // namespace lumora
