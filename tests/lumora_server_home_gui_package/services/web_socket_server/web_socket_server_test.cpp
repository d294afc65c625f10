/*
 * Drives the WebSocket server through the shared session harness and raw sockets, to check its
 * handshake rules and session bookkeeping. Plain requests, wrong versions and foreign origins are
 * refused with 400 or 403 and make no session. An accepted upgrade is registered before the
 * connect callback runs and removed before the disconnect callback runs. Further tests cover
 * client ids, an error followed by a close, stop and restart, bind failures, the periodic status
 * job, request heads that stall or overflow, and the size limit on incoming messages.
 */
#include <set>

#include <QTcpServer>

#include "base/application_exception.hpp"
#include "lumora_test/session_harness.hpp"

using namespace lumora_test;
using lumora::ApplicationException;
using lumora::ClientModule;
using lumora::WebSocketServer;

namespace {

// Upgrade, Connection and key fields shared by the handshakes. Each case appends its own
// Sec-WebSocket-Version, so the version can vary.
const QByteArray kUpgradeFields = "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

// Returns the client ids of the given sessions, in list order.
std::vector<std::string> idsOf(const std::vector<std::shared_ptr<ClientModule>>& sessions)
{
    std::vector<std::string> ids;
    for (const auto& session : sessions) ids.push_back(session->clientId());
    return ids;
}

using WebSocketServerTest = SessionServerTest;

TEST_F(WebSocketServerTest, RequestsThatAreNotUpgradesGet400AndMakeNoSession)
{
    struct Case {
        const char* name;
        QByteArray request;
        bool logged; // the request line could be read, so its URI is logged
        bool asksForVersion13;
    };
    const QByteArray host = "Host: 127.0.0.1\r\n";
    // Each case has a single flaw: not an upgrade, the wrong method, HTTP/1.0, no key, version 8,
    // or no readable request line at all.
    const std::vector<Case> cases = {
        {"plain GET", "GET /index.html?a=1 HTTP/1.1\r\n" + host + "\r\n", true, false},
        {"POST with upgrade fields",
         "POST / HTTP/1.1\r\n" + host + kUpgradeFields + "Sec-WebSocket-Version: 13\r\nContent-Length: 3\r\n\r\nabc",
         true, false},
        {"HTTP/1.0 upgrade", "GET / HTTP/1.0\r\n" + host + kUpgradeFields + "Sec-WebSocket-Version: 13\r\n\r\n", true,
         false},
        {"upgrade without key",
         "GET / HTTP/1.1\r\n" + host
             + "Upgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Version: 13\r\n\r\n",
         true, false},
        {"version 8", "GET / HTTP/1.1\r\n" + host + kUpgradeFields + "Sec-WebSocket-Version: 8\r\n\r\n", true, true},
        {"garbage", "\x16\x03\x01 hello\r\n\r\n", false, false},
    };
    for (const auto& c : cases) {
        const LogCapture log;
        const std::string answer = rawExchange(port, c.request);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << c.name << ": " << answer;
        // Only the version 8 case must be told, through a Sec-WebSocket-Version field in the 400,
        // which version the server speaks.
        EXPECT_EQ(answer.find("Sec-WebSocket-Version: 13") != std::string::npos, c.asksForVersion13) << c.name;
        // Exactly one URI log line appears when the request line could be parsed, and none for
        // unreadable bytes.
        EXPECT_EQ(log.count("HttpRequest request.uri "), c.logged ? 1 : 0) << c.name;
    }
    // Neither the connect callback nor the server's list saw any session.
    EXPECT_TRUE(connected.empty());
    EXPECT_TRUE(server.clientModules().empty());
}

TEST_F(WebSocketServerTest, UpgradesFromWebPagesAreTakenOnlyFromThisServersOwnPages)
{
    struct Case {
        const char* name;
        QByteArray origin; // the Origin field, if any
        bool taken;
    };
    const std::vector<Case> cases = {
        {"an app: no Origin", "", true},
        {"the web player's page on this address", "Origin: http://127.0.0.1:8470\r\n", true},
        {"another site", "Origin: http://evil.example\r\n", false},
        {"another site on this port", "Origin: http://evil.example:" + QByteArray::number(port) + "\r\n", false},
        {"a local file or sandboxed page", "Origin: null\r\n", false},
        {"this address inside another name", "Origin: https://127.0.0.1.evil.example\r\n", false},
    };
    for (const auto& c : cases) {
        const std::size_t before = connected.size();
        const std::string answer = rawExchange(port,
                                               "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n"
                                                   + c.origin + kUpgradeFields + "Sec-WebSocket-Version: 13\r\n\r\n",
                                               true);
        EXPECT_TRUE(answer.starts_with(c.taken ? "HTTP/1.1 101" : "HTTP/1.1 403 Forbidden\r\n"))
            << c.name << ": " << answer;
        // Each accepted upgrade must add exactly one session before the next case runs.
        if (c.taken) EXPECT_TRUE(waitUntil([&] { return connected.size() == before + 1; })) << c.name;
    }
    // A short wait lets any late session from a refused case show up; only the two accepted cases
    // may have made one.
    spin(50ms);
    EXPECT_EQ(connected.size(), 2U);
}

TEST_F(WebSocketServerTest, UpgradesOfAnyPathAreAcceptedWithoutExtensionOrSubprotocol)
{
    const LogCapture log;
    // Lower-case field names, Upgrade as one token in a longer Connection list, and an Upgrade
    // value in mixed case must all be accepted.
    const std::string answer =
        rawExchange(port,
                    "GET /any/path?room=1 HTTP/1.1\r\nhost: 127.0.0.1:" + QByteArray::number(port)
                        + "\r\nupgrade: WebSocket\r\nconnection: keep-alive, Upgrade\r\n"
                          "sec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\nsec-websocket-version: 13\r\n"
                          "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n"
                          "Sec-WebSocket-Protocol: chat\r\n\r\n",
                    true);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 101")) << "[" << answer << "]";
    // The 101 answer must carry the accept value the handshake derives from the key that was sent.
    EXPECT_NE(answer.find("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="), std::string::npos) << answer;
    // The offered extension and subprotocol are not agreed to, so neither field comes back.
    EXPECT_EQ(answer.find("Sec-WebSocket-Extensions"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("Sec-WebSocket-Protocol"), std::string::npos) << answer;
    // The logged URI is built from the Host field and the request target.
    EXPECT_EQ(log.count("HttpRequest request.uri http://127.0.0.1:" + std::to_string(port) + "/any/path?room=1"), 1);
    EXPECT_TRUE(waitUntil([&] { return connected.size() == 1; }));
}

TEST_F(WebSocketServerTest, TwoClientsAreListedInOrderAndTheFirstLeaves)
{
    const LogCapture log;
    // The first client uses a path with a query, which must appear in its logged URI.
    auto first = connectClient("/first?x=1");
    auto second = connectClient();
    ASSERT_EQ(connected.size(), 2u);
    EXPECT_EQ(server.clientModules(), connected);
    EXPECT_NE(connected[0]->clientId(), connected[1]->clientId());
    // Each session was registered before the controller heard of it.
    EXPECT_EQ(registeredAtConnect[0], std::vector{connected[0]});
    // The second session's callback saw both sessions, in connect order.
    EXPECT_EQ(registeredAtConnect[1], connected);
    EXPECT_EQ(log.count("HttpRequest request.uri http://127.0.0.1:" + std::to_string(port) + "/first?x=1"), 1);
    EXPECT_EQ(log.count("Client " + connected[0]->clientId() + " connected."), 1);

    first->socket.close();
    ASSERT_TRUE(waitUntil([&] { return disconnected.size() == 1; }));
    EXPECT_EQ(disconnected[0], connected[0]);
    // By the time the disconnect callback runs, the leaving session is already gone from the list.
    EXPECT_EQ(registeredAtDisconnect[0], std::vector{connected[1]});
    EXPECT_EQ(server.clientModules(), std::vector{connected[1]});
    const std::string id = connected[0]->clientId();
    // The leaving session logs both its release line and its disconnect line exactly once.
    EXPECT_EQ(log.count("Client " + id + " disconnected and resources released."), 1);
    EXPECT_EQ(log.count("Client " + id + " disconnected."), 1);
    EXPECT_EQ(second->socket.state(), QAbstractSocket::ConnectedState);
}

TEST_F(WebSocketServerTest, ClientIdsAreMillisecondsAndNeverRepeat)
{
    const auto before = QDateTime::currentMSecsSinceEpoch();
    std::vector<std::unique_ptr<TestClient>> clients;
    // Twenty clients open at once without waiting, so several may connect within the same
    // millisecond, and their ids must still differ.
    for (int i = 0; i < 20; ++i) {
        clients.push_back(std::make_unique<TestClient>());
        clients.back()->socket.open(QUrl(QString("ws://127.0.0.1:%1/").arg(port)));
    }
    ASSERT_TRUE(waitUntil([&] { return connected.size() == 20; }));
    const auto ids = idsOf(server.clientModules());
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 20u);
    for (const auto& id : ids) {
        // Converting the id with stoll and back with to_string must give the same text. So an id
        // is a plain decimal number with no sign or leading zeros, taken within a minute of the
        // start.
        EXPECT_EQ(std::to_string(std::stoll(id)), id);
        EXPECT_GE(std::stoll(id), before);
        EXPECT_LT(std::stoll(id), before + 60'000);
    }
}

TEST_F(WebSocketServerTest, AnErrorFollowedByTheEndRemovesTheSessionOnce)
{
    const LogCapture log;
    auto client = connectClient();
    const auto session = connected.at(0);
    // The error signal is raised by hand before the real close, so removal is triggered twice, yet
    // the session must be removed only once.
    Q_EMIT session->socket()->error(QAbstractSocket::NetworkError);
    client->socket.close();
    ASSERT_TRUE(waitUntil([&] { return !disconnected.empty(); }));
    // Waits a little longer, so that a second removal would be seen.
    spin(100ms);
    EXPECT_EQ(disconnected.size(), 1u);
    EXPECT_TRUE(server.clientModules().empty());
    EXPECT_EQ(log.count("Error: "), 1);
    EXPECT_EQ(log.count("Client " + session->clientId() + " disconnected."), 1);
}

TEST_F(WebSocketServerTest, StopClosesEverySessionAndEachLeavesAsItsConnectionEnds)
{
    auto first = connectClient();
    auto second = connectClient();
    const LogCapture log;
    run(server.stop());
    EXPECT_TRUE(log.contains("WebSocket server stopped."));
    EXPECT_FALSE(server.isListening());
    ASSERT_TRUE(first->waitForDisconnect());
    ASSERT_TRUE(second->waitForDisconnect());
    ASSERT_TRUE(waitUntil([&] { return disconnected.size() == 2; }));
    EXPECT_EQ(disconnected, connected);
    EXPECT_TRUE(server.clientModules().empty());
    for (const auto& session : connected) {
        // Disposed by stop and again on removal; both are harmless.
        EXPECT_EQ(log.count("Client " + session->clientId() + " disconnected and resources released."), 2);
        EXPECT_EQ(log.count("Client " + session->clientId() + " disconnected."), 1);
    }
    // After stop, the port no longer accepts connections.
    TestClient late;
    EXPECT_FALSE(late.open(port));
}

TEST_F(WebSocketServerTest, StartsAgainAfterStopKeepingTheCallbacksOfTheNewStart)
{
    run(server.stop());
    const LogCapture log;
    // The harness starts again with fresh callbacks. The log must hold one start line with the
    // port, and the new client must be listed.
    startServer();
    EXPECT_EQ(log.count("WebSocket server 127.0.0.1 started on port " + std::to_string(port) + "."), 1);
    auto client = connectClient();
    EXPECT_EQ(server.clientModules().size(), 1u);
}

TEST(WebSocketServerLifecycle, StopBeforeStartOnlyLogs)
{
    WebSocketServer server;
    const LogCapture log;
    run(server.stop());
    EXPECT_EQ(log.count("WebSocket server stopped."), 1);
    // No session existed, so no disconnect line may appear.
    EXPECT_EQ(log.count("disconnected"), 0);
}

TEST(WebSocketServerLifecycle, AnAddressThatCannotBeBoundFailsTheStart)
{
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    struct Case {
        const char* name;
        QHostAddress address;
        quint16 port;
    };
    // 192.0.2.1 is reserved for documentation: never an address of this machine.
    const std::vector<Case> cases = {{"port taken", QHostAddress::LocalHost, occupant.serverPort()},
                                     {"address not here", QHostAddress("192.0.2.1"), 0}};
    for (const auto& c : cases) {
        WebSocketServer server;
        bool connectCalled = false;
        const LogCapture log;
        // Each failed bind must throw ApplicationException, leave the server not listening, and
        // log exactly one error line and no started line.
        EXPECT_THROW(run(server.start(c.address, c.port, [&](const auto&) { connectCalled = true; }, {})),
                     ApplicationException)
            << c.name;
        EXPECT_FALSE(server.isListening());
        EXPECT_EQ(log.count("[E]"), 1) << c.name;
        EXPECT_FALSE(log.contains("started on port")) << c.name;
    }
}

class WebSocketServerShortPeriodsTest : public SessionServerTest {
protected:
    // Status rounds run every 150 ms and a request head must finish within 300 ms, while the
    // heartbeat is left long at 10 s.
    WebSocketServerShortPeriodsTest()
        : SessionServerTest({.heartbeatPeriod = 10s, .statusPeriod = 150ms, .requestHeadTimeout = 300ms})
    {
    }
};

TEST_F(WebSocketServerShortPeriodsTest, StatusJobNamesEverySessionInOrderUntilStop)
{
    auto first = connectClient();
    auto second = connectClient();
    const LogCapture log;
    // Waits for two round ends, so at least one whole round is in the captured text. The first
    // client is checked before the second, and both before the round ends.
    ASSERT_TRUE(waitUntil([&] { return log.count("Cleaning up module stack...") >= 2; }));
    const std::string text = log.text();
    const auto a = text.find("Checking online status for client " + connected[0]->clientId());
    const auto b = text.find("Checking online status for client " + connected[1]->clientId());
    const auto end = text.find("Cleaning up module stack...");
    EXPECT_LT(a, b);
    EXPECT_LT(b, end);
    run(server.stop());
    const LogCapture afterStop;
    // 400 ms covers more than two status periods, so a job still running would have logged again.
    spin(400ms);
    EXPECT_EQ(afterStop.count("Cleaning up module stack..."), 0);
}

TEST_F(WebSocketServerShortPeriodsTest, HeadsThatNeverEndOrGrowTooLongAreDroppedWithoutHarmingOthers)
{
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitUntil([&] { return slow.state() == QAbstractSocket::ConnectedState; }));
    // No blank line follows, so the head never ends, and only the head timeout can drop this
    // connection.
    slow.write("GET / HTTP/1.1\r\nHost: x\r\n");
    QTcpSocket flood;
    flood.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitUntil([&] { return flood.state() == QAbstractSocket::ConnectedState; }));
    // The fill alone is kMaxRequestHeadSize bytes, so with the request line the head passes the
    // limit without ever ending.
    flood.write("GET / HTTP/1.1\r\nX-Fill: " + QByteArray(WebSocketServer::kMaxRequestHeadSize, 'a'));

    // A normal client must still connect while both bad heads are pending.
    auto client = connectClient();
    EXPECT_EQ(client->socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(waitUntil([&] { return flood.state() == QAbstractSocket::UnconnectedState; }, 10s));
    EXPECT_TRUE(waitUntil([&] { return slow.state() == QAbstractSocket::UnconnectedState; }, 10s));
    // Neither bad connection became a session.
    EXPECT_EQ(server.clientModules().size(), 1u);
}

TEST_F(WebSocketServerTest, AMessageOverOneMebibyteClosesOnlyThatConnectionWith1009)
{
    // The harness's files and link are set, so that createRoom gets an answer.
    files.emplace();
    link = "http://127.0.0.1:1/v/";
    auto big = connectClient();
    auto other = connectClient();
    auto atLimit = connectClient();

    // A message of exactly kMaxIncomingMessageSize bytes is allowed; one byte more closes that
    // connection with the too-much-data code 1009.
    atLimit->send(std::string(WebSocketServer::kMaxIncomingMessageSize, 'x'));
    big->send(std::string(WebSocketServer::kMaxIncomingMessageSize + 1, 'x'));
    ASSERT_TRUE(big->waitForDisconnect());
    EXPECT_EQ(big->socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    ASSERT_TRUE(waitUntil([&] { return disconnected.size() == 1; }));
    // The closed session is the big client's, which connected first.
    EXPECT_EQ(disconnected[0], connected[0]);

    // Both remaining clients, including the one that sent a message at the limit, still get
    // answers.
    for (auto* client : {other.get(), atLimit.get()}) {
        client->send(R"({"action":"createRoom","data":{}})");
        EXPECT_TRUE(client->waitForTexts(1));
        EXPECT_FALSE(client->disconnected);
    }
}

} // namespace
