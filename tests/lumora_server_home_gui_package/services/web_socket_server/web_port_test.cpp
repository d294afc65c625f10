/*
 * Tests the web port that sits beside the WebSocket server. The fixture opens it on a free local
 * port after the session server has started, and most tests then send it raw HTTP. They check
 * which requests get the web player's page files, with which status, headers and gzip packing, and
 * that WebSocket upgrades there become ordinary sessions. They also check that prefix routes
 * receive their paths and lose held sockets when serving stops, and how the preferred port falls
 * back when it is taken. A last test lowers the process's descriptor limit and checks that the
 * WebSocket server idles, rather than spins, while it cannot accept, and then recovers by itself.
 */
#include <sys/resource.h>

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include "lumora_test/http_text.hpp"
#include "lumora_test/processes.hpp"
#include "web_port/http_request_head.hpp"
#include "lumora_test/session_harness.hpp"

using namespace lumora_test;
using lumora::WebSocketServer;

namespace {

// Reads a page file from the resources under :/web_player/, which are the bytes the server is
// expected to send. A file that cannot be opened yields a placeholder text naming it, so
// comparisons fail with a readable body.
std::string pageFile(const QString& name)
{
    QFile file(":/web_player/" + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString()
                                          : std::string("<missing " + name.toStdString() + ">");
}

// Adds a web port on top of the session server harness. Its bound port is stored so that each test
// can reach it beside the announced session port.
class WebPortTest : public SessionServerTest {
protected:
    void SetUp() override
    {
        SessionServerTest::SetUp();
        // Port 0 lets the system choose a free port. When nothing can be bound, open returns no
        // value and the test stops at the assertion.
        const auto opened = web.open(QHostAddress::LocalHost, 0);
        ASSERT_TRUE(opened.has_value());
        webPort = *opened;
    }

    // As the controller stops: the web port closes with the server.
    void stopServing()
    {
        web.close();
        run(server.stop());
    }

    // Stays zero until SetUp stores the port that was actually bound.
    quint16 webPort = 0;
};

TEST_F(WebPortTest, ServesThePageAndRefusesEverythingElseWithAClearStatus)
{
    // Each case gives one request line with the status, body and content type its answer must
    // carry. Every request gets the same Host field and the blank line that ends the head.
    struct Case {
        const char* name;
        QByteArray requestLine;
        std::string status;
        std::string body; // expected body; "" for none
        std::string contentType;
    };
    // The HEAD case expects no body, but a Content-Length equal to this page's size.
    const std::string index = pageFile("index.html");
    const std::vector<Case> cases = {
        {"root", "GET / HTTP/1.1", "200 OK", index, "text/html; charset=utf-8"},
        {"index by name with a query", "GET /index.html?v=3 HTTP/1.1", "200 OK", index, "text/html; charset=utf-8"},
        {"absolute form", "GET http://127.0.0.1/ HTTP/1.1", "200 OK", index, "text/html; charset=utf-8"},
        {"HEAD has the head only", "HEAD / HTTP/1.1", "200 OK", "", "text/html; charset=utf-8"},
        {"unknown file", "GET /nothing-here.js HTTP/1.1", "404 Not Found", "Not found. The web player is at /.\n",
         "text/plain; charset=utf-8"},
        {"climbing out", "GET /../../etc/passwd HTTP/1.1", "404 Not Found", "Not found. The web player is at /.\n",
         "text/plain; charset=utf-8"},
        {"encoded dots", "GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1", "404 Not Found",
         "Not found. The web player is at /.\n", "text/plain; charset=utf-8"},
        {"a resource of the app that is not the page", "GET /assets/builds/proxy_vorn HTTP/1.1", "404 Not Found",
         "Not found. The web player is at /.\n", "text/plain; charset=utf-8"},
        {"hidden name", "GET /.index.html HTTP/1.1", "404 Not Found", "Not found. The web player is at /.\n",
         "text/plain; charset=utf-8"},
        {"POST", "POST / HTTP/1.1", "405 Method Not Allowed", "Only GET and HEAD are answered here.\n",
         "text/plain; charset=utf-8"},
        {"DELETE", "DELETE /index.html HTTP/1.1", "405 Method Not Allowed", "Only GET and HEAD are answered here.\n",
         "text/plain; charset=utf-8"},
    };
    // The policy is matched as a prefix of the header, ending in "; ", so further directives may
    // follow. Its connect-src names the web port itself, so the page may open WebSockets only back
    // to this port.
    const std::string policy = "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
                               "img-src 'self' data:; media-src 'self' http://127.0.0.1:*; connect-src 'self' "
                               "ws://127.0.0.1:"
                               + std::to_string(webPort) + "; ";
    for (const auto& c : cases) {
        const std::string answer = rawExchange(webPort, c.requestLine + "\r\nHost: 127.0.0.1\r\n\r\n");
        const std::string head = parseAnswer(answer).head;
        EXPECT_TRUE(head.starts_with("HTTP/1.1 " + c.status + "\r\n")) << c.name << ": " << head;
        EXPECT_EQ(bodyOf(answer), c.body) << c.name;
        EXPECT_NE(head.find("Content-Type: " + c.contentType + "\r\n"), std::string::npos) << c.name << ": " << head;
        // HEAD announces the length of the body GET would send. For "HEAD / HTTP/1.1" the expected
        // length is therefore index.size() even though no body arrives. Every other case expects
        // the size of its own body.
        const std::size_t length =
            c.body.empty() && std::string(c.requestLine.constData()).starts_with("HEAD") ? index.size() : c.body.size();
        EXPECT_NE(head.find("Content-Length: " + std::to_string(length) + "\r\n"), std::string::npos) << c.name;
        EXPECT_NE(head.find(policy), std::string::npos) << c.name << ": " << head;
        EXPECT_NE(head.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos) << c.name;
        // The Allow field must appear on 405 answers and on no other.
        EXPECT_EQ(head.find("Allow: GET, HEAD\r\n") != std::string::npos, c.status.starts_with("405")) << c.name;
        // The page itself is never kept (nor left in a back-forward cache with its connections).
        const std::string caching = c.status == "200 OK" ? "no-store" : "no-cache";
        EXPECT_NE(head.find("Cache-Control: " + caching + "\r\n"), std::string::npos) << c.name << ": " << head;
    }
    // A file other than the page, here main.js, may be stored but must be revalidated, unlike the
    // page's no-store.
    const std::string script =
        parseAnswer(rawExchange(webPort, "GET /main.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")).head;
    EXPECT_NE(script.find("Cache-Control: no-cache\r\n"), std::string::npos) << script;
    // Bytes that form no request line still get an HTTP 400 answer.
    const std::string garbage = rawExchange(webPort, "\x16\x03\x01 hello\r\n\r\n");
    EXPECT_TRUE(garbage.starts_with("HTTP/1.1 400 Bad Request\r\n")) << garbage;
    // The announced port is unchanged: plain HTTP there is still refused.
    const std::string announced = rawExchange(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(announced.starts_with("HTTP/1.1 400 Bad Request\r\n")) << announced;
    // None of these plain HTTP exchanges, on either port, may have made a session.
    EXPECT_TRUE(connected.empty());
}

TEST_F(WebPortTest, PageFilesGoPackedToBrowsersThatTakeGzip)
{
    // The gzip token is matched regardless of case, a q of 0 refuses it, and an empty value sends
    // no Accept-Encoding field at all.
    struct Case {
        const char* acceptEncoding;
        bool packed;
    };
    const std::vector<Case> cases = {
        {"gzip, deflate, br", true},
        {"br;q=1.0, GZIP;q=0.5", true},
        {"gzip;q=0", false},
        {"identity", false},
        {"", false},
    };
    for (const char* name : {"index.html", "main.js", "player.css", "icon.svg"}) {
        const std::string plain = pageFile(name);
        for (const auto& c : cases) {
            const QByteArray request =
                QByteArray("GET /") + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                + (*c.acceptEncoding ? QByteArray("Accept-Encoding: ") + c.acceptEncoding + "\r\n" : QByteArray())
                + "\r\n";
            const std::string answer = rawExchange(webPort, request);
            const std::string head = parseAnswer(answer).head;
            const std::string body = bodyOf(answer);
            SCOPED_TRACE(std::string(name) + " with '" + c.acceptEncoding + "'");
            EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
            // Vary is sent on every answer, packed or not, because the body depends on this field.
            EXPECT_NE(head.find("Vary: Accept-Encoding\r\n"), std::string::npos) << head;
            EXPECT_NE(head.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos) << head;
            EXPECT_EQ(head.find("Content-Encoding: gzip\r\n") != std::string::npos, c.packed) << head;
            // A packed body must unzip to exactly the resource bytes, and Content-Length counts
            // the packed bytes as sent.
            EXPECT_EQ(c.packed ? gunzip(body) : body, plain);
            // Packing must make each of these four files smaller.
            if (c.packed) EXPECT_LT(body.size(), plain.size());
        }
    }
}

TEST_F(WebPortTest, UpgradesOnTheWebPortAreSessionsLikeAnyOther)
{
    auto app = connectClient();
    // A browser-like client, built with the web port's own http address, that upgrades on a path
    // other than /.
    TestClient browser("http://127.0.0.1:" + QString::number(webPort));
    ASSERT_TRUE(browser.open(webPort, "/some/page?x=1"));
    // Two sessions: the app on the announced port and the browser on the web port, both reported
    // through the same connect callback.
    ASSERT_TRUE(waitUntil([&] { return connected.size() == 2; }));
    EXPECT_EQ(server.clientModules(), connected);

    // The harness's file list and link are set before the browser sends createRoom, whose answer
    // must come back on the web-port session.
    files.emplace(std::vector{lumora::VideoFileModel("/videos/a.mp4", 10, 0.0, "")});
    link = "http://127.0.0.1:9/id/video/";
    browser.socket.sendTextMessage(R"({"action":"createRoom","data":{"room_name":"Browser"}})");
    ASSERT_TRUE(waitUntil([&] { return !browser.texts.empty(); }));
    EXPECT_NE(browser.texts.front().find("\"room_name\":\"Browser\""), std::string::npos) << browser.texts.front();

    // After stopping, the web port is closed and both sessions end.
    stopServing();
    EXPECT_FALSE(web.isOpen());
    EXPECT_TRUE(waitUntil([&] { return disconnected.size() == 2; }));
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, webPort);
    EXPECT_TRUE(waitUntil([&] { return late.state() == QAbstractSocket::UnconnectedState; }));
    // A refused connection shows that nothing listens on the port any more, not merely that the
    // sessions ended.
    EXPECT_EQ(late.error(), QAbstractSocket::ConnectionRefusedError);
}

TEST_F(WebPortTest, RoutesTakePathsUnderTheirPrefixAndLoseTheirConnectionsWhenTheServerStops)
{
    // Each route answers with its name and the target it saw, then closes.
    auto answerWith = [](std::string name) {
        // The route writes a complete answer itself: its name, the target as parsed, and any body
        // bytes that followed the head. For the POST case that gives "media /media/x body".
        return std::make_shared<FunctionRoute>([name](QTcpSocket* socket, const lumora::HttpRequestHead& head) {
            const QByteArray body = QByteArray::fromStdString(name) + " " + head.target() + " " + socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
    };
    // The two prefixes overlap: /media/thumbs must win for paths beneath it, and /media/ takes the
    // rest.
    web.addRoute("/media/", answerWith("media"));
    web.addRoute("/media/thumbs", answerWith("thumbs"));
    QTcpSocket* held = nullptr;
    // This route keeps the socket without answering, like a stream that stays open, so stopping
    // must be what closes it.
    web.addRoute("/stream", std::make_shared<FunctionRoute>(
                                [&held](QTcpSocket* socket, const lumora::HttpRequestHead&) { held = socket; }));

    // The expected bodies trace the matching. /media reaches the /media/ route without its slash.
    // /media/thumbsx stays with /media/ because thumbs matches only a whole segment. /mediax and
    // the absolute form reach no route and get the page's 404.
    const std::vector<std::pair<QByteArray, std::string>> cases = {
        {"GET /media HTTP/1.1", "media /media "},
        {"GET /media/a/b.json?x=1 HTTP/1.1", "media /media/a/b.json?x=1 "},
        {"GET /media/thumbs/1 HTTP/1.1", "thumbs /media/thumbs/1 "},
        {"GET /media/thumbsx HTTP/1.1", "media /media/thumbsx "},
        {"POST /media/x HTTP/1.1\r\nContent-Length: 4", "media /media/x body"},
        {"GET /mediax HTTP/1.1", "Not found. The web player is at /.\n"},
        {"GET http://127.0.0.1/media/a HTTP/1.1", "Not found. The web player is at /.\n"},
    };
    for (const auto& [line, body] : cases) {
        // Only the POST case sends a body, four bytes to match its Content-Length: 4.
        const QByteArray payload = line.contains("POST") ? "body" : "";
        const std::string answer = rawExchange(webPort, line + "\r\nHost: 127.0.0.1\r\n\r\n" + payload);
        EXPECT_EQ(bodyOf(answer), body) << line.toStdString();
    }
    // The page and the announced port are unchanged.
    EXPECT_EQ(bodyOf(rawExchange(webPort, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")), pageFile("index.html"));
    // Routes exist only on the web port; the announced port still answers 400.
    EXPECT_TRUE(rawExchange(port, "GET /media/a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").starts_with("HTTP/1.1 400"));

    QTcpSocket viewer;
    viewer.connectToHost(QHostAddress::LocalHost, webPort);
    ASSERT_TRUE(waitUntil([&] { return viewer.state() == QAbstractSocket::ConnectedState; }));
    viewer.write("GET /stream/1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return held != nullptr; }));
    // QPointer turns null once the held socket is destroyed.
    QPointer<QTcpSocket> watched(held);
    stopServing();
    EXPECT_TRUE(waitUntil([&] { return viewer.state() == QAbstractSocket::UnconnectedState; }));
    // Objects given to deleteLater are freed only when deferred-delete events are processed. This
    // runs them now, so the check below sees whether the held socket was freed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
}

// The web port takes the preferred port if it is free, else the first free port in the block of
// kPortAttempts ports starting there, else any free port. For example, with preferred 20000 and
// only 20000 held, it must open 20001 and log once that 20000 was not free.
TEST(WebPortChoice, TakesThePreferredPortElseOneOfTheNextFewElseAnyFreePort)
{
    // A free block below the ephemeral range, so no connection of this test lands in it by chance.
    const int attempts = lumora::WebPort::kPortAttempts;
    quint16 preferred = 0;
    // Blocks start at 20000 and step by 97 while below 32000. The first block in which every port
    // can be listened on becomes the preferred one. Each probe closes when it leaves scope, so the
    // block is free again for the cases.
    for (int base = 20000; base < 32000 && !preferred; base += 97) {
        bool free = true;
        for (int i = 0; i < attempts && free; ++i) {
            QTcpServer probe;
            free = probe.listen(QHostAddress::LocalHost, quint16(base + i));
        }
        if (free) preferred = quint16(base);
    }
    ASSERT_NE(preferred, 0) << "no free block of ports";

    struct Case {
        const char* name;
        int taken; // how many ports from the preferred one are held
        bool inRange;
    };
    // With attempts - 1 ports held, only the last port of the block is left and must be chosen.
    // With all attempts held, a port outside the block must be opened.
    const Case cases[] = {{"free", 0, true},
                          {"first taken", 1, true},
                          {"all but the last taken", attempts - 1, true},
                          {"all taken", attempts, false}};
    for (const auto& c : cases) {
        // The holders keep their ports bound until the end of the iteration, then release them for
        // the next case.
        std::vector<std::unique_ptr<QTcpServer>> holders;
        for (int i = 0; i < c.taken; ++i) {
            holders.push_back(std::make_unique<QTcpServer>());
            ASSERT_TRUE(holders.back()->listen(QHostAddress::LocalHost, quint16(preferred + i))) << preferred + i;
        }
        const LogCapture log;
        lumora::WebPort server;
        // The fallback route serves the page, which the GET / check below relies on.
        server.setFallbackRoute(std::make_shared<lumora::WebPlayer>());
        const auto got = server.open(QHostAddress::LocalHost, preferred);
        ASSERT_TRUE(got.has_value()) << c.name;
        if (c.inRange) {
            EXPECT_EQ(*got, preferred + c.taken) << c.name;
        } else {
            EXPECT_TRUE(*got < preferred || *got >= preferred + attempts) << c.name << ": " << *got;
        }
        // The note about the preferred port appears exactly once when any port of the block was
        // held, and never otherwise.
        EXPECT_EQ(log.count("Web port " + std::to_string(preferred) + " is not free; using port " + std::to_string(*got)
                            + "."),
                  c.taken > 0 ? 1 : 0)
            << c.name;
        // GET / without a Host field still gets the page on whichever port was opened.
        EXPECT_TRUE(rawExchange(*got, "GET / HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 200 OK")) << c.name;
        server.close();
        // The same port can be had again at once, as a restart of the server wants.
        if (c.taken == 0) {
            EXPECT_EQ(server.open(QHostAddress::LocalHost, preferred), std::optional<quint16>(preferred));
            server.close();
        }
    }
}

} // namespace

namespace {

// Returns this process's processor time so far, user plus system, in seconds. Seconds and
// microseconds are summed separately, then joined.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Lowers the open-file limit for one test and puts it back afterwards.
class DescriptorLimit {
public:
    // Only the soft limit is lowered. The hard limit stays as saved, so the destructor can raise
    // the soft one back.
    explicit DescriptorLimit(rlim_t soft)
    {
        getrlimit(RLIMIT_NOFILE, &_saved);
        rlimit lowered = _saved;
        lowered.rlim_cur = soft;
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &_saved); }

private:
    // The limits as read before lowering, restored on destruction.
    rlimit _saved{};
};

} // namespace

TEST(WebSocketServerDescriptors, OutOfDescriptorsTheFrontWaitsQuietlyAndRecoversByItself)
{
    const LogCapture log;
    WebSocketServer server;
    std::vector<std::shared_ptr<lumora::ClientModule>> sessions;
    // Each new session is collected, so the test can check that only the fresh client became one.
    run(server.start(QHostAddress::LocalHost, 0, [&](const auto& session) { sessions.push_back(session); }, {}));
    const quint16 port = server.serverPort();
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    {
        // Room for a few accepted connections only; the rest wait in the listen queue.
        const DescriptorLimit limit(rlim_t(openDescriptorCount() + 50));
        // The clients' own sockets count against the same lowered limit, so the server runs out
        // after accepting only some of them.
        for (int i = 0; i < 40; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress::LocalHost, port);
        }
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(idle.begin(), idle.end(),
                               [](const auto& s) { return s->state() == QAbstractSocket::ConnectedState; });
        }));
        // Gives the server time to hit the limit before processor time is measured.
        spin(200ms);
        // Spinning takes a whole processor; waiting, next to nothing. However long the pause really
        // lasted, under a third of it is the bound.
        const double before = cpuSeconds();
        const auto paused = std::chrono::steady_clock::now();
        spin(1000ms);
        const double used = cpuSeconds() - before;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - paused).count();
        // For a pause of one second, the bound is 0.3 s of processor time.
        EXPECT_LT(used, 0.3 * seconds) << "the front spins on failed accepts (" << used << " s of " << seconds << ")";

        // The idle connections go; a fresh client is served without anything restarting.
        idle.clear();
        TestClient fresh;
        EXPECT_TRUE(fresh.open(port));
        // The idle connections sent no request, so the fresh client must be the only session.
        EXPECT_TRUE(waitUntil([&] { return sessions.size() == 1; }));
    }
    // Read once descriptors are plentiful again.
    EXPECT_EQ(log.count("Out of file descriptors: new connections wait for a moment."), 1);
    EXPECT_EQ(log.count("Accepting connections again."), 1);
    run(server.stop());
}
