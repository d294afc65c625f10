// Runs as root inside its own network namespace (tests/support/in_lan) and adds interfaces there.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "lumora_test/event_loop.hpp"
#include "lumora_test/processes.hpp"
#include "services/check_vpn_connection/check_vpn_connection.hpp"

using lumora::CheckVpnConnection;

namespace {

using lumora_test::sh;

bool vpnActive()
{
    return lumora_test::run(CheckVpnConnection::isVpnActive());
}

} // namespace

TEST(CheckVpnConnection, OnlyTheLanInterfaceIsNoVpn)
{
    // The variable marks a run inside the test network namespace; without it the check would look
    // at the host's own interfaces and the result would depend on the machine.
    ASSERT_NE(std::getenv("LUMORA_LAN_SERVER_IF"), nullptr) << "must run inside tests/support/in_lan";
    EXPECT_FALSE(vpnActive());
}

TEST(CheckVpnConnection, AnInterfaceWithAVpnLikeNameAndAnAddressIsAVpn)
{
    struct Case {
        const char* name;
        bool vpn;
    };
    // Every VPN-like prefix is covered, including a hyphenated one, against ordinary names; "TUN0"
    // shows that the name match is case-sensitive.
    const Case cases[] = {
        {"tun0", true},  {"tap1", true},      {"ppp0", true}, {"ipsec0", true},   {"utun3", true},
        {"pptp2", true}, {"wg-tunnel", true}, {"en0", false}, {"bridge0", false}, {"TUN0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        sh("ip tuntap add dev " + name + " mode tun");
        // Without an address the interface is not listed at all.
        EXPECT_FALSE(vpnActive());
        // Once it has an address the interface is listed, so only now does its name decide the
        // result.
        sh("ip addr add 10.9.0.2/24 dev " + name);
        EXPECT_EQ(vpnActive(), c.vpn);
        // Deleting each interface before the next case keeps a single candidate at a time;
        // otherwise one VPN name would make every later case true.
        sh("ip tuntap del dev " + name + " mode tun");
    }
    EXPECT_FALSE(vpnActive());
}
