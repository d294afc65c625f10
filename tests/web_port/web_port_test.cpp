/*
 * Checks WebPort from the client's side: each test opens it on a free loopback port, sends raw
 * request bytes and looks at what comes back. The routing test registers two overlapping prefixes,
 * an optional fallback and an optional upgrade handler, then compares the status line and, for
 * cases that give one, the body that NamedRoute writes. The host test binds fixed names and checks
 * which Host and Origin fields get 200, 421 or 403. The last two tests drive sockets by hand with
 * waitUntil to see connections ended by close() and by the head timeout.
 */
#include <functional>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QPointer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "lumora_test/event_loop.hpp"
#include "lumora_test/http_text.hpp"
#include "web_port/http_request_head.hpp"
#include "web_port/http_response.hpp"
#include "web_port/web_port.hpp"
#include "web_port/web_route.hpp"

using lumora::HttpRequestHead;
using lumora::HttpResponse;
using lumora::WebPort;
using lumora_test::bodyOf;
using lumora_test::rawExchange;
using lumora_test::waitUntil;

namespace {

// Answers with its name and the target it saw.
class NamedRoute : public lumora::WebRoute {
public:
    explicit NamedRoute(std::string name) : _name(std::move(name)) {}
    // Writes a 200 text answer whose body is the name, a space and the raw target, so a case can
    // tell from the body which route took the request and what target it got; text() adds the
    // final newline the expected bodies end in.
    void answer(QTcpSocket* socket, const HttpRequestHead& head) override
    {
        HttpResponse::text("200 OK", QByteArray::fromStdString(_name) + " " + head.target()).send(socket);
    }

private:
    std::string _name;
};

// Keeps every connection it is given.
class HoldingRoute : public lumora::WebRoute {
public:
    // Writes no answer and only records the socket, which therefore stays open until something
    // else ends it, so the test can see whether closing the port does.
    void answer(QTcpSocket* socket, const HttpRequestHead&) override { held = socket; }
    QTcpSocket* held = nullptr;
};

// Upgrade fields with a key that upgrade() takes; each case appends its own Sec-WebSocket-Version
// line, so the same fields serve version 13 and an unsupported one.
const QByteArray kUpgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
// The page of the web port's own address, as a browser showing it names it.
const QByteArray kOwnPage = "Origin: http://127.0.0.1\r\n";

TEST(WebPort, RequestsGoToTheirRouteTheFallbackOrTheUpgradeHandler)
{
    // One request and the answer it should get, under a given mix of fallback route and upgrade
    // handler.
    struct Case {
        const char* name;
        bool withFallback;
        bool withUpgradeHandler;
        QByteArray request;
        std::string answerStart;
        std::string body; // checked when not empty
    };
    const QByteArray host = "Host: 127.0.0.1\r\n";
    // With routes "/media/" and "/media/thumbs", a target under both goes to the longer prefix,
    // "/mediax" matches neither and falls back, and the absolute-form target reaches the fallback
    // unchanged. Without a fallback the answer is 404; an upgrade with no handler, or a head that
    // parse() refuses, is 400.
    const Case cases[] = {
        {"prefix", true, true, "GET /media/a?x=1 HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK",
         "media /media/a?x=1\n"},
        {"longer prefix", true, true, "GET /media/thumbs/1 HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK",
         "thumbs /media/thumbs/1\n"},
        {"not a whole segment", true, true, "GET /mediax HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK",
         "page /mediax\n"},
        {"absolute form", true, true, "GET http://127.0.0.1/media/a HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK",
         "page http://127.0.0.1/media/a\n"},
        {"no fallback", false, true, "GET /index.html HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 404 Not Found", ""},
        {"upgrade", true, true,
         "GET /media/a HTTP/1.1\r\n" + host + kOwnPage + kUpgrade + "Sec-WebSocket-Version: 13\r\n\r\n",
         "HTTP/1.1 200 OK", "upgrade /media/a\n"},
        {"old upgrade version goes to the handler too", true, true,
         "GET / HTTP/1.1\r\n" + host + kOwnPage + kUpgrade + "Sec-WebSocket-Version: 8\r\n\r\n", "HTTP/1.1 200 OK",
         "upgrade /\n"},
        {"upgrade without a handler", true, false,
         "GET / HTTP/1.1\r\n" + host + kOwnPage + kUpgrade + "Sec-WebSocket-Version: 13\r\n\r\n",
         "HTTP/1.1 400 Bad Request", ""},
        {"unreadable head", true, true, "\x16\x03\x01 hello\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
    };
    for (const auto& c : cases) {
        // A fresh port per case, so a fallback or handler set in one case cannot carry into the
        // next.
        WebPort port;
        port.addRoute("/media/", std::make_shared<NamedRoute>("media"));
        port.addRoute("/media/thumbs", std::make_shared<NamedRoute>("thumbs"));
        if (c.withFallback) port.setFallbackRoute(std::make_shared<NamedRoute>("page"));
        if (c.withUpgradeHandler) {
            // The handler answers as a route named "upgrade" would, so a body starting "upgrade "
            // shows the request went to the handler and not to a route.
            port.setUpgradeHandler(
                [](QTcpSocket* socket, const HttpRequestHead& head) { NamedRoute("upgrade").answer(socket, head); });
        }
        // Port 0 lets the system pick a free port; the returned value is the bound port that the
        // requests are sent to.
        const auto opened = port.open(QHostAddress::LocalHost, 0);
        ASSERT_TRUE(opened.has_value()) << c.name;
        const std::string answer = rawExchange(*opened, c.request);
        EXPECT_TRUE(answer.starts_with(c.answerStart)) << c.name << ": " << answer;
        if (!c.body.empty()) EXPECT_EQ(bodyOf(answer), c.body) << c.name;
    }
}

TEST(WebPort, AnswersOnlyItsOwnNamesAndTakesUpgradesOnlyFromItsOwnPage)
{
    WebPort port;
    port.setFallbackRoute(std::make_shared<NamedRoute>("page"));
    port.setUpgradeHandler(
        [](QTcpSocket* socket, const HttpRequestHead& head) { NamedRoute("upgrade").answer(socket, head); });
    // Explicit names in place of computerNames() fix the accepted names: the loopback address plus
    // the two given names, each on the bound port.
    const auto opened = port.open(QHostAddress::LocalHost, 0, {"lumora-box", "lumora-box.local"});
    ASSERT_TRUE(opened.has_value());
    const QByteArray own = "127.0.0.1:" + QByteArray::number(*opened);
    const QByteArray upgrade = kUpgrade + "Sec-WebSocket-Version: 13\r\n";
    struct Case {
        const char* name;
        QByteArray fields;
        std::string answerStart;
    };
    const Case cases[] = {
        {"address and port", "Host: " + own + "\r\n", "HTTP/1.1 200 OK"},
        {"address alone", "Host: 127.0.0.1\r\n", "HTTP/1.1 200 OK"},
        {"computer name", "Host: lumora-box:" + QByteArray::number(*opened) + "\r\n", "HTTP/1.1 200 OK"},
        {"mDNS name in capitals, final dot", "Host: LUMORA-Box.local.:" + QByteArray::number(*opened) + "\r\n",
         "HTTP/1.1 200 OK"},
        {"no Host (HTTP/1.0)", "", "HTTP/1.1 200 OK"},
        {"a rebound name", "Host: evil.example:" + QByteArray::number(*opened) + "\r\n", "HTTP/1.1 421"},
        {"own address inside another name", "Host: 127.0.0.1.evil.example\r\n", "HTTP/1.1 421"},
        {"another port", "Host: 127.0.0.1:" + QByteArray::number(*opened + 1) + "\r\n", "HTTP/1.1 421"},
        {"two Host fields", "Host: " + own + "\r\nHost: evil.example\r\n", "HTTP/1.1 421"},
        {"upgrade from the page", "Host: " + own + "\r\nOrigin: http://" + own + "\r\n" + upgrade, "HTTP/1.1 200 OK"},
        {"upgrade from another site", "Host: " + own + "\r\nOrigin: http://evil.example\r\n" + upgrade, "HTTP/1.1 403"},
        {"upgrade from a rebound name", "Host: evil.example\r\nOrigin: http://evil.example\r\n" + upgrade,
         "HTTP/1.1 421"},
        {"upgrade from an opaque origin", "Host: " + own + "\r\nOrigin: null\r\n" + upgrade, "HTTP/1.1 403"},
        {"upgrade from another page of this server",
         "Host: " + own + "\r\nOrigin: http://lumora-box.local:" + QByteArray::number(*opened) + "\r\n" + upgrade,
         "HTTP/1.1 403"},
        {"upgrade without Origin", "Host: " + own + "\r\n" + upgrade, "HTTP/1.1 403"},
    };
    for (const auto& c : cases) {
        const std::string answer = rawExchange(*opened, "GET / HTTP/1.1\r\n" + c.fields + "\r\n");
        EXPECT_TRUE(answer.starts_with(c.answerStart)) << c.name << ": " << answer;
        // Every case sends "GET /", so an accepted request carrying Upgrade fields must have
        // reached the handler and any other the fallback.
        if (c.answerStart.ends_with("200 OK"))
            EXPECT_EQ(bodyOf(answer), c.fields.contains("Upgrade") ? "upgrade /\n" : "page /\n") << c.name;
    }
}

TEST(WebPort, ClosingEndsTheConnectionsOfRoutesAndOfHeadsStillBeingRead)
{
    WebPort port;
    auto holding = std::make_shared<HoldingRoute>();
    port.addRoute("/stream", holding);
    const auto opened = port.open(QHostAddress::LocalHost, 0);
    ASSERT_TRUE(opened.has_value());

    // viewer sends a complete head and is held by the route; slow sends a head with no blank line,
    // so it is still being read when the port closes.
    QTcpSocket viewer;
    viewer.connectToHost(QHostAddress::LocalHost, *opened);
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, *opened);
    ASSERT_TRUE(waitUntil([&] {
        return viewer.state() == QAbstractSocket::ConnectedState && slow.state() == QAbstractSocket::ConnectedState;
    }));
    viewer.write("GET /stream/1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    slow.write("GET / HTTP/1.1\r\nHost: 127.0");
    ASSERT_TRUE(waitUntil([&] { return holding->held != nullptr; }));
    // The QPointer turns null once the held socket is deleted, which shows that closing also frees
    // the route's connection and does not only disconnect it.
    const QPointer<QTcpSocket> watched(holding->held);

    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(waitUntil([&] {
        return viewer.state() == QAbstractSocket::UnconnectedState && slow.state() == QAbstractSocket::UnconnectedState;
    }));
    // Deleted later: nested loops leave deferred deletes alone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
}

TEST(WebPort, AHeadNotCompleteInTimeIsDropped)
{
    // A head timeout of 200 ms lets the test see the drop quickly.
    WebPort port({.requestHeadTimeout = std::chrono::milliseconds(200)});
    port.setFallbackRoute(std::make_shared<NamedRoute>("page"));
    const auto opened = port.open(QHostAddress::LocalHost, 0);
    ASSERT_TRUE(opened.has_value());
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, *opened);
    ASSERT_TRUE(waitUntil([&] { return slow.state() == QAbstractSocket::ConnectedState; }));
    // A request line with no blank line after it, so the head never completes.
    slow.write("GET / HTTP/1.1\r\n");
    EXPECT_TRUE(waitUntil([&] { return slow.state() == QAbstractSocket::UnconnectedState; }));
    // The connection is ended with no answer at all, not with a 408.
    EXPECT_TRUE(slow.readAll().isEmpty());
}

} // namespace
