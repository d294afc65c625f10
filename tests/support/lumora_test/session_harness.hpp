#pragma once

// Real WebSocket server and Qt WebSocket clients on 127.0.0.1, plus a view of the log file.

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QDir>
#include <QTcpSocket>
#include <QWebSocket>

#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>

#include "lumora_test/event_loop.hpp"
#include "lumora_test/http_text.hpp"
#include "services/web_player/web_player.hpp"
#include "web_port/web_port.hpp"
#include "web_port/web_route.hpp"
#include "services/web_socket_server/web_socket_server.hpp"
#include "utils/logger.hpp"

namespace lumora_test {

using namespace std::chrono_literals;

// What the application log receives from now on. The log file is attached once per test binary.
class LogCapture {
public:
    LogCapture() : _start(size()) {}

    std::string text() const
    {
        std::ifstream in(path(), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(_start));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    int count(const std::string& needle) const
    {
        const std::string all = text();
        int n = 0;
        for (auto at = all.find(needle); at != std::string::npos; at = all.find(needle, at + needle.size())) ++n;
        return n;
    }
    bool contains(const std::string& needle) const { return count(needle) > 0; }

private:
    static std::string path()
    {
        static const std::string file = [] {
            const std::string name = QDir::temp()
                                         .filePath("lumora-sessions-test-%1.log")
                                         .arg(QCoreApplication::applicationPid())
                                         .toStdString();
            std::remove(name.c_str());
            lumora::logger.configureFileOutput(name);
            return name;
        }();
        return file;
    }
    static std::size_t size()
    {
        std::ifstream in(path(), std::ios::binary | std::ios::ate);
        return in ? static_cast<std::size_t>(in.tellg()) : 0;
    }

    std::size_t _start;
};

// A Qt WebSocket client that records what it receives. Like an app it sends no Origin, unless it
// is given the page it stands for.
class TestClient {
public:
    explicit TestClient(const QString& origin = {}) : socket(origin)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString& text) { texts.push_back(text.toStdString()); });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { disconnected = true; });
        QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                         [this] { failed = true; });
    }

    // Opens ws://127.0.0.1:port + path and waits for the handshake.
    bool open(quint16 port, const QString& path = "/")
    {
        socket.open(QUrl(QString("ws://127.0.0.1:%1%2").arg(port).arg(path)));
        return waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState || disconnected || failed; })
               && socket.state() == QAbstractSocket::ConnectedState;
    }
    void send(const std::string& text) { socket.sendTextMessage(QString::fromStdString(text)); }
    bool waitForTexts(std::size_t n, std::chrono::milliseconds timeout = 5s)
    {
        return waitUntil([&] { return texts.size() >= n; }, timeout);
    }
    bool waitForDisconnect()
    {
        return waitUntil([this] { return disconnected; });
    }

    QWebSocket socket;
    std::vector<std::string> texts;
    bool disconnected = false;
    bool failed = false;
};

using lumora_test::rawExchange;

// A route that answers with the given function.
class FunctionRoute : public lumora::WebRoute {
public:
    using Answer = std::function<void(QTcpSocket*, const lumora::HttpRequestHead&)>;
    explicit FunctionRoute(Answer answer) : _answer(std::move(answer)) {}
    void answer(QTcpSocket* socket, const lumora::HttpRequestHead& head) override { _answer(socket, head); }

private:
    Answer _answer;
};

// A started server with callbacks that record the sessions, and a stand-in for the controller's
// three answers: the files and the link appear when a test sets them. Beside it a web port (not
// opened) with the web player's page whose upgrades reach the server, as the controller joins them.
class SessionServerTest : public ::testing::Test {
protected:
    using Sessions = std::vector<std::shared_ptr<lumora::ClientModule>>;

    explicit SessionServerTest(lumora::WebSocketServer::Timing timing = {})
        : server(lumora::WebSocketServer::defaultWebRtcServiceRequest(), timing)
    {
        web.setFallbackRoute(std::make_shared<lumora::WebPlayer>());
        web.setUpgradeHandler(
            [this](QTcpSocket* socket, const lumora::HttpRequestHead& head) { server.takeUpgrade(socket, head); });
    }

    void SetUp() override { startServer(); }

    // Lets every request still waiting for the files or the link finish before the fixture goes.
    void TearDown() override
    {
        if (!files) files.emplace();
        if (!link) link.emplace();
        spin(60ms);
    }

    void startServer()
    {
        run(server.start(
            QHostAddress::LocalHost, 0,
            [this](const std::shared_ptr<lumora::ClientModule>& session) {
                registeredAtConnect.push_back(server.clientModules());
                connected.push_back(session);
                installHandlers(*session);
            },
            [this](const std::shared_ptr<lumora::ClientModule>& session) {
                registeredAtDisconnect.push_back(server.clientModules());
                disconnected.push_back(session);
            }));
        port = server.serverPort();
    }

    void installHandlers(lumora::ClientModule& session)
    {
        session.setServerHandlers(
            [this]() -> QCoro::Task<lumora::RoomModel::SharedVideoFiles> {
                while (!files) co_await QCoro::sleepFor(20ms);
                co_return std::make_shared<const std::vector<lumora::VideoFileModel>>(*files);
            },
            [this]() -> QCoro::Task<std::optional<std::string>> {
                while (!link) co_await QCoro::sleepFor(20ms);
                co_return link;
            },
            [this] { ++moduleUpdates; });
    }

    std::unique_ptr<TestClient> connectClient(const QString& path = "/")
    {
        auto client = std::make_unique<TestClient>();
        const std::size_t before = connected.size();
        EXPECT_TRUE(client->open(port, path));
        EXPECT_TRUE(waitUntil([&] { return connected.size() > before; }));
        return client;
    }

    lumora::WebSocketServer server;
    lumora::WebPort web;
    quint16 port = 0;
    Sessions connected;
    Sessions disconnected;
    std::vector<Sessions> registeredAtConnect;
    std::vector<Sessions> registeredAtDisconnect;
    std::optional<std::vector<lumora::VideoFileModel>> files;
    std::optional<std::string> link;
    int moduleUpdates = 0;
};

} // namespace lumora_test
