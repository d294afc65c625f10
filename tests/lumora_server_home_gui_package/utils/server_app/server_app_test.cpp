/*
 * Checks that _isPrivateAddress accepts exactly the three RFC 1918 IPv4 ranges and rejects
 * loopback, link-local, shared, public, zero and IPv6 addresses, including an IPv4-mapped private
 * one.
 */
#include <gtest/gtest.h>

#include "utils/server_app.hpp"

using lumora::_isPrivateAddress;

TEST(IsPrivateAddress, OnlyTheRfc1918RangesArePrivate)
{
    struct Case {
        const char* address;
        bool isPrivate;
    };
    const Case cases[] = {
        {"10.0.0.1", true},     {"10.255.255.255", true},   {"172.16.0.1", true},  {"172.31.255.255", true},
        {"192.168.1.20", true}, {"192.168.0.0", true},      {"172.15.0.1", false}, {"172.32.0.1", false},
        {"192.169.0.1", false}, {"11.0.0.1", false},        {"127.0.0.1", false},  {"169.254.1.1", false},
        {"100.64.0.1", false},  {"203.0.113.5", false},     {"8.8.8.8", false},    {"0.0.0.0", false},
        {"fd00::1", false},     {"::ffff:10.0.0.1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_isPrivateAddress(QHostAddress(QString::fromLatin1(c.address))), c.isPrivate) << c.address;
    }
}
