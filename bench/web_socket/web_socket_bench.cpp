// Load for the WebSocket server, in three roles of one program (run by bench/web_socket/run.sh):
//   web_socket_bench lumora VIDEOS HEARTBEAT_MS LOG_FILE   the app's server with its sessions
//   web_socket_bench echo REPLY_BYTES                      a bare QWebSocketServer answering every
//                                                          message with a text of REPLY_BYTES
//   web_socket_bench client PORT CLIENTS HOLD_MS           CLIENTS connections on 127.0.0.1, one
//                                                          createRoom each, all sent at once, then
//                                                          held for HOLD_MS
// A server prints "port N" once listening and runs until SIGTERM. The client prints one line of
// results: connected answered failed p50_ms p99_ms max_ms answer_bytes min_pings.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <sys/socket.h>
#include <unistd.h>

#include "services/web_socket_server/web_socket_server.hpp"
#include "utils/logger.hpp"

namespace {

using namespace std::chrono;

// Self-pipe: the signal handler only writes one byte to the write end, and the event loop,
// watching the read end, does the quitting outside the handler.
int signalPipe[2];

// Quits the event loop on SIGTERM or SIGINT.
void quitOnSignals(QCoreApplication& app)
{
    if (::pipe(signalPipe) != 0) std::abort();
    auto handler = [](int) { [[maybe_unused]] auto n = ::write(signalPipe[1], "x", 1); };
    std::signal(SIGTERM, handler);
    std::signal(SIGINT, handler);
    // The notifier belongs to the application and lives as long as it does.
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
}

void announcePort(quint16 port)
{
    // Flushed at once because stdout is fully buffered when it is a pipe, and the runner waits for
    // this line to learn the port.
    std::printf("port %u\n", port);
    std::fflush(stdout);
}

std::vector<lumora::VideoFileModel> videoList(int count)
{
    std::vector<lumora::VideoFileModel> files;
    files.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Twenty episodes per season folder (i = 0 to 19 in Season 1, i = 20 starts Season 2).
        // Sizes grow by 1,234,567 bytes from 700,000,000, the LL keeping the product 64-bit.
        files.emplace_back("/home/user/Videos/Season " + std::to_string(i / 20 + 1) + "/Episode " + std::to_string(i)
                               + " - A fairly ordinary title.mkv",
                           700'000'000 + i * 1'234'567LL);
    }
    return files;
}

int runLumora(QCoreApplication& app, int videos, int heartbeatMs, const std::string& logFile)
{
    lumora::logger.configureFileOutput(logFile);
    // One list, shared as const by every session: each session's handler hands out the same
    // pointer and the same link, and its third handler does nothing.
    const auto files = std::make_shared<const std::vector<lumora::VideoFileModel>>(videoList(videos));
    const std::string link = "http://127.0.0.1:41234/0a1b2c3d-4e5f/video/";
    lumora::WebSocketServer server(lumora::WebSocketServer::defaultWebRtcServiceRequest(),
                                   {.heartbeatPeriod = milliseconds(heartbeatMs)});
    auto onConnect = [&](const std::shared_ptr<lumora::ClientModule>& session) {
        session->setServerHandlers([&files]() -> QCoro::Task<lumora::RoomModel::SharedVideoFiles> { co_return files; },
                                   [&link]() -> QCoro::Task<std::optional<std::string>> { co_return link; }, [] {});
    };
    // Binding completes (or fails) before start returns.
    auto starting = server.start(QHostAddress::LocalHost, 0, onConnect, {});
    // Port 0 lets the system pick a free port, so the one actually bound is what gets announced.
    if (!server.isListening()) return 1;
    announcePort(server.serverPort());
    quitOnSignals(app);
    return app.exec();
}

int runEcho(QCoreApplication& app, int replyBytes)
{
    const QString reply(replyBytes, QLatin1Char('x'));
    QWebSocketServer server(QString(), QWebSocketServer::NonSecureMode);
    // A larger pending-connection queue, so that a burst of connects from many clients is not
    // turned away.
    server.setMaxPendingConnections(2048);
    if (!server.listen(QHostAddress::LocalHost, 0)) return 1;
    QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
        // Drains every waiting connection, since one signal may stand for several; each socket
        // deletes itself after it disconnects.
        while (QWebSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QWebSocket::textMessageReceived,
                             [socket, &reply](const QString&) { socket->sendTextMessage(reply); });
            QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    announcePort(server.serverPort());
    quitOnSignals(app);
    return app.exec();
}

// Times are nanoseconds on the client's clock; answeredAt stays -1 until the first answer, and
// answerBytes is set only on the client that was answered first.
struct Client {
    std::unique_ptr<QWebSocket> socket;
    bool connected = false;
    bool failed = false;
    qint64 sentAt = 0;
    qint64 answeredAt = -1;
    qint64 answerBytes = 0;
    int pings = 0;
};

int runClient(QCoreApplication& app, quint16 port, int count, int holdMs)
{
    const QString ping = QString::fromLatin1(lumora::kHeartbeatText);
    const QString request = R"({"action":"createRoom","data":{"room_name":"Bench room","video":null}})";
    QElapsedTimer clock;
    clock.start();
    std::vector<Client> clients(count);
    int connected = 0;
    int answered = 0;
    int opened = 0;
    // At most 64 handshakes are under way at once: opened - connected counts them, and each
    // completed connection calls openMore for the next.
    constexpr int kConnectingAtOnce = 64;
    const QUrl url(QString("ws://127.0.0.1:%1/bench").arg(port));

    // A std::function, because the connected handler calls openMore again and a lambda cannot name
    // itself.
    std::function<void()> openMore = [&] {
        while (opened < count && opened - connected < kConnectingAtOnce) {
            Client& client = clients[opened++];
            client.socket = std::make_unique<QWebSocket>();
            QWebSocket* socket = client.socket.get();
            // Each handler holds a reference into clients, which is sized once and never resized,
            // so the references stay valid.
            QObject::connect(socket, &QWebSocket::connected, [&, &client = client] {
                client.connected = true;
                ++connected;
                openMore();
                // Only when the last client is connected are all the requests sent, in one pass,
                // each stamped just before its send.
                if (connected == count) {
                    // Everybody asks at once.
                    for (Client& c : clients) {
                        c.sentAt = clock.nsecsElapsed();
                        c.socket->sendTextMessage(request);
                    }
                }
            });
            QObject::connect(socket, &QWebSocket::textMessageReceived, [&, &client = client](const QString& text) {
                // Heartbeats are counted apart; the first other message is the answer and later
                // ones are ignored. Once every client is answered, the program stays up for
                // holdMs, so heartbeats in that time are counted too.
                if (text == ping) {
                    ++client.pings;
                } else if (client.answeredAt < 0) {
                    client.answeredAt = clock.nsecsElapsed();
                    if (answered == 0) client.answerBytes = text.toUtf8().size();
                    if (++answered == count) QTimer::singleShot(holdMs, &app, &QCoreApplication::quit);
                }
            });
            // Any disconnect marks the client failed, even one that came after its answer.
            QObject::connect(socket, &QWebSocket::disconnected, [&client = client] { client.failed = true; });
            socket->open(url);
        }
    };
    openMore();
    // Bounded in time whatever happens.
    QTimer::singleShot(seconds(60) + milliseconds(holdMs), &app, &QCoreApplication::quit);
    app.exec();

    std::vector<double> latencies;
    int failed = 0;
    // Starts high so the first answered client sets it; it is printed as 0 when no client was
    // answered.
    int minPings = INT32_MAX;
    qint64 answerBytes = 0;
    for (const Client& c : clients) {
        // A client counts as failed if it never connected, disconnected, or got no answer.
        if (!c.connected || c.failed || c.answeredAt < 0) {
            ++failed;
            continue;
        }
        latencies.push_back(double(c.answeredAt - c.sentAt) / 1e6);
        minPings = std::min(minPings, c.pings);
        answerBytes = std::max(answerBytes, c.answerBytes);
    }
    std::sort(latencies.begin(), latencies.end());
    // Picks the latency at index q·n, capped at n - 1: with 200 latencies, p50 is index 100 and
    // p99 index 198; with one, both are index 0.
    const auto at = [&](double q) {
        return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, size_t(q * latencies.size()))];
    };
    std::printf("%d %d %d %.3f %.3f %.3f %lld %d\n", connected, answered, failed, at(0.50), at(0.99),
                latencies.empty() ? 0.0 : latencies.back(), (long long)answerBytes, latencies.empty() ? 0 : minPings);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The role and the argument count pick the mode; std::stoi throws on an argument that is not a
    // number.
    if (args.size() == 4 && args[0] == "lumora") return runLumora(app, std::stoi(args[1]), std::stoi(args[2]), args[3]);
    if (args.size() == 2 && args[0] == "echo") return runEcho(app, std::stoi(args[1]));
    if (args.size() == 4 && args[0] == "client")
        return runClient(app, quint16(std::stoi(args[1])), std::stoi(args[2]), std::stoi(args[3]));
    std::fprintf(stderr, "usage: web_socket_bench lumora VIDEOS HEARTBEAT_MS LOG_FILE | echo REPLY_BYTES | "
                         "client PORT CLIENTS HOLD_MS\n");
    return 2;
}
