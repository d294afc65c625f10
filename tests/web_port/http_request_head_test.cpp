/*
 * Checks HttpRequestHead::parse on table cases. One test compares the upgrade decision, or parse
 * failure, against each case's expectation; the other compares the URI rebuilt for the log against
 * the expected string.
 */
#include <gtest/gtest.h>

#include "web_port/http_request_head.hpp"

using lumora::HttpRequestHead;
using Upgrade = HttpRequestHead::Upgrade;

namespace {

// The handshake's fields without the request line and Host, so cases can add these or change one
// field. There is no trailing CRLF.
const QByteArray kUpgradeFields = "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13";

TEST(HttpRequestHead, UpgradeIsRecognisedByTheRulesOfTheHandshake)
{
    struct Case {
        const char* name;
        QByteArray head;
        std::optional<Upgrade> expected; // nothing: the head does not parse
    };
    const QByteArray host = "Host: 10.0.0.2:4000\r\n";
    // Most cases change one thing from the "browser" case: method, version, Host, key length or
    // WebSocket version. The last three do not parse at all.
    const std::vector<Case> cases = {
        {"browser", "GET /chat HTTP/1.1\r\n" + host + kUpgradeFields, Upgrade::websocket},
        {"lower case names, token lists",
         "GET / HTTP/1.1\r\nhost: a\r\nupgrade: WebSocket\r\nconnection: keep-alive, Upgrade\r\n"
         "sec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\nsec-websocket-version: 13",
         Upgrade::websocket},
        {"plain GET", "GET / HTTP/1.1\r\n" + host, Upgrade::none},
        {"POST", "POST / HTTP/1.1\r\n" + host + kUpgradeFields, Upgrade::none},
        {"HTTP/1.0", "GET / HTTP/1.0\r\n" + host + kUpgradeFields, Upgrade::none},
        {"no Host", "GET / HTTP/1.1\r\n" + kUpgradeFields, Upgrade::none},
        {"key of 15 bytes",
         "GET / HTTP/1.1\r\n" + host
             + "Upgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAA\r\nSec-WebSocket-Version: 13",
         Upgrade::none},
        {"version 8", "GET / HTTP/1.1\r\n" + host + QByteArray(kUpgradeFields).replace("Version: 13", "Version: 8"),
         Upgrade::unsupportedVersion},
        {"request line of two words", "GET /\r\n" + host, std::nullopt},
        {"header without colon", "GET / HTTP/1.1\r\nHost 1.2.3.4", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto head = HttpRequestHead::parse(c.head);
        // ASSERT ends the test at the first case whose parse outcome differs, before a null head
        // would be dereferenced.
        ASSERT_EQ(head.has_value(), c.expected.has_value()) << c.name;
        if (head) {
            EXPECT_EQ(head->upgrade(), *c.expected) << c.name;
        }
    }
}

TEST(HttpRequestHead, UriNamesSchemeHostPortPathAndQueryAsTheRequestDoes)
{
    struct Case {
        QByteArray head;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"GET /rooms?id=7 HTTP/1.1\r\nHost: 192.168.1.20:40123", "http://192.168.1.20:40123/rooms?id=7"},
        {"GET / HTTP/1.1\r\nHost: lumora.local", "http://lumora.local/"},
        {"GET /x HTTP/1.1", "http://127.0.0.1:9000/x"},
        {"GET http://10.0.0.1:80/abs?q=1 HTTP/1.1\r\nHost: other", "http://10.0.0.1:80/abs?q=1"},
        {"GET /a%20b HTTP/1.1\r\nHost: h", "http://h/a%20b"},
        // Control characters and raw UTF-8 do not reach the log as they are.
        {"GET /caf\xc3\xa9 HTTP/1.1\r\nHost: h\x1b[31m", "http://h%1B[31m/caf%C3%A9"},
    };
    for (const auto& c : cases) {
        const auto head = HttpRequestHead::parse(c.head);
        ASSERT_TRUE(head) << c.head.toStdString();
        // Every case is rebuilt with the same local address and port.
        EXPECT_EQ(head->uri(QHostAddress::LocalHost, 9000), c.expected);
    }
}

} // namespace
