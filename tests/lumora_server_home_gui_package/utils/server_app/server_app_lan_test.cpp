// Runs as root inside its own network namespace (tests/support/in_lan) and rearranges the
// addresses there; nothing leaves the namespace pair.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <QHostAddress>
#include <gtest/gtest.h>

#include "lumora_test/event_loop.hpp"
#include "lumora_test/processes.hpp"
#include "utils/server_app.hpp"

using namespace lumora;

namespace {

using lumora_test::sh;

std::string output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
        pclose(pipe);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

class RetrieveIPAddress : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* interface = std::getenv("LUMORA_LAN_SERVER_IF");
        ASSERT_NE(interface, nullptr) << "must run inside tests/support/in_lan";
        lan = interface;
    }

    // Leaves the LAN interface with only the given address and a default route through it
    // (into the client namespace, which forwards nothing).
    void onlyAddress(const std::string& cidr)
    {
        sh("ip addr flush dev " + lan);
        sh("ip addr add " + cidr + " dev " + lan);
        sh("ip route replace default dev " + lan);
    }

    std::string lan;
};

} // namespace

TEST_F(RetrieveIPAddress, TakesTheFirstPrivateAddressInInterfaceOrder)
{
    // A VPN-like interface with its own private address, plus a public address on the LAN
    // interface listed before the private one.
    sh("ip tuntap add dev tun5 mode tun");
    sh("ip addr add 10.8.0.2/24 dev tun5");
    onlyAddress("203.0.113.5/24");
    sh("ip addr add 192.168.77.1/24 dev " + lan);
    // The system's own listing, in interface order, decides which private address comes first.
    const std::string expected = output("ip -o -4 addr show | awk '{split($4, a, \"/\"); print a[1]}' "
                                        "| grep -E '^(10\\.|192\\.168\\.)' | head -n1");
    ASSERT_FALSE(expected.empty());

    const ServerAddress address = lumora_test::run(retrieveIPAddress());
    EXPECT_EQ(address.text().toStdString(), expected);
    EXPECT_EQ(address.hostName(), std::nullopt);
    sh("ip tuntap del dev tun5 mode tun");
}

TEST_F(RetrieveIPAddress, WithOnlyAPublicAddressTheBroadcastEchoDecides)
{
    onlyAddress("203.0.113.5/24");
    const ServerAddress address = lumora_test::run(retrieveIPAddress());
    EXPECT_EQ(address.text(), QStringLiteral("203.0.113.5"));
    EXPECT_EQ(address.hostName(), std::nullopt);
}

TEST_F(RetrieveIPAddress, FailsWithoutAUsableNetwork)
{
    sh("ip addr flush dev " + lan);
    EXPECT_THROW(lumora_test::run(retrieveIPAddress()), std::exception);
}
