#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "lumora_test/event_loop.hpp"
#include "services/scripts/script_service.hpp"
#include "services/video/video_server.hpp"

using namespace lumora;
using namespace std::chrono_literals;

namespace {

const char* const serveFlag = "--serve";

struct Fetched {
    int status = 0;
    QByteArray body;
    QByteArray contentRange;
};

// GET with a Range header; retried while the proxy is not yet listening.
Fetched fetch(const std::string& url, const QByteArray& range)
{
    QNetworkAccessManager network;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QNetworkRequest request(QUrl(QString::fromStdString(url)));
        request.setRawHeader("Range", range);
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        lumora_test::waitUntil([&] { return reply->isFinished(); });
        if (reply->error() == QNetworkReply::ConnectionRefusedError && clock.elapsed() < 10000) {
            lumora_test::spin(50ms);
            continue;
        }
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                reply->rawHeader("Content-Range")};
    }
}

bool processGone(std::int64_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto state = line.find(") ");
    return state != std::string::npos && line[state + 2] == 'Z';
}

std::vector<std::string> commandLineOf(std::int64_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(file, argument, '\0');) arguments.push_back(argument);
    return arguments;
}

// Live processes running a copy of the proxy from this run's temporary folder.
int runningCopies()
{
    const std::string copy = (ScriptService::temporaryFolder() + "/proxy_vorn").toStdString();
    int count = 0;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        const std::string exe = QFile::symLinkTarget("/proc/" + pid + "/exe").toStdString();
        if (exe.rfind(copy, 0) == 0 && !processGone(pid.toLongLong())) ++count;
    }
    return count;
}

QByteArray sample()
{
    QByteArray bytes;
    for (int i = 0; i < 5000; ++i) bytes.append(char(i % 251));
    return bytes;
}

// The app side: serves a folder and reports the proxy's process id, until it is signalled.
int serveUntilSignalled(const std::string& folder)
{
    VideoServer server;
    lumora_test::run(server.start1(folder, "127.0.0.1", "11111111-2222-4333-8444-555555555555", [](const std::string&) {}));
    std::printf("proxy %lld\n", static_cast<long long>(server.proxyProcessId().value_or(-1)));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

class VideoServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder = dir.path().toStdString() + "/My Videos";
        QDir().mkpath(QString::fromStdString(folder));
        QFile file(QString::fromStdString(folder + "/film one.mp4"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sample());
    }

    void TearDown() override
    {
        server.reset();
        EXPECT_TRUE(lumora_test::waitUntil([] { return runningCopies() == 0; })) << "a proxy was left running";
    }

    // Starts the server and yields the link it reported.
    std::string start(const std::string& identifier)
    {
        std::optional<std::string> link;
        lumora_test::run(server->start1(folder, "127.0.0.1", identifier, [&](const std::string& l) { link = l; }));
        EXPECT_TRUE(link);
        return link.value_or("");
    }

    QTemporaryDir dir;
    std::string folder;
    std::unique_ptr<VideoServer> server = std::make_unique<VideoServer>();
};

} // namespace

TEST_F(VideoServerTest, ServesTheFolderWithRangesUnderTheReportedLink)
{
    const std::string id = "0b1c2d3e-4f50-4162-8374-8596a7b8c9d0";
    testing::internal::CaptureStdout();
    const std::string link = start(id);
    const auto pid = server->proxyProcessId();
    ASSERT_TRUE(pid);

    const QRegularExpression shape("^http://127\\.0\\.0\\.1:(\\d+)/" + QString::fromStdString(id) + "/video/$");
    const auto match = shape.match(QString::fromStdString(link));
    ASSERT_TRUE(match.hasMatch()) << link;
    const std::string port = match.captured(1).toStdString();
    EXPECT_EQ(server->videoLink(), link);

    const Fetched part = fetch(link + "film%20one.mp4", "bytes=100-199");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, sample().mid(100, 100));
    EXPECT_EQ(part.contentRange, "bytes 100-199/5000");

    // The folder with its blank reaches the proxy as one argument, unchanged.
    const std::string copy = (ScriptService::temporaryFolder() + "/proxy_vorn").toStdString();
    EXPECT_EQ(commandLineOf(*pid), (std::vector<std::string>{copy, "-port=" + port, "-videoPath=" + folder + "/",
                                                             "-videoLocation=/" + id + "/video/"}));

    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Video server (" + link + ") stopped."), std::string::npos) << log;
    EXPECT_NE(log.find("Running build with command: " + copy + " -port=" + port + " -videoPath=" + folder +
                       "/ -videoLocation=/" + id + "/video/"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Server started in background with PID: " + std::to_string(*pid)), std::string::npos) << log;
}

TEST_F(VideoServerTest, ASecondStartEndsTheFirstAndServesOnANewPortAndLink)
{
    const std::string first = start("aaaaaaaa-0000-4000-8000-000000000001");
    const auto firstPid = server->proxyProcessId();
    ASSERT_TRUE(firstPid);
    EXPECT_EQ(fetch(first + "film%20one.mp4", "bytes=0-9").status, 206);

    QElapsedTimer clock;
    clock.start();
    const std::string second = start("bbbbbbbb-0000-4000-8000-000000000002");
    EXPECT_GE(clock.elapsed(), 950) << "the old copy is replaced after two pauses (coarse timers may fire 5% early)";
    EXPECT_NE(second, first);
    EXPECT_NE(QUrl(QString::fromStdString(second)).port(), QUrl(QString::fromStdString(first)).port());
    EXPECT_TRUE(lumora_test::waitUntil([&] { return processGone(*firstPid); }));
    EXPECT_NE(server->proxyProcessId(), firstPid);
    EXPECT_EQ(runningCopies(), 1);

    const Fetched tail = fetch(second + "film%20one.mp4", "bytes=-10");
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.body, sample().right(10));
}

TEST_F(VideoServerTest, StopEndsTheProxyAndTheWatcherLogsItsStatus)
{
    const std::string link = start("cccccccc-0000-4000-8000-000000000003");
    const auto pid = server->proxyProcessId();
    ASSERT_TRUE(pid);
    EXPECT_EQ(fetch(link + "film%20one.mp4", "bytes=0-0").status, 206);

    testing::internal::CaptureStdout();
    server->stop();
    EXPECT_FALSE(server->proxyProcessId());
    EXPECT_TRUE(lumora_test::waitUntil([&] { return processGone(*pid); }));
    lumora_test::spin(100ms);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Video server (" + link + ") stopped."), std::string::npos) << log;
    EXPECT_NE(log.find("Script failed - Code: -15"), std::string::npos) << log;
    EXPECT_EQ(runningCopies(), 0);
}

TEST_F(VideoServerTest, AProxyThatEndsByItselfIsReported)
{
    testing::internal::CaptureStdout();
    std::optional<std::string> link;
    lumora_test::run(server->start1(dir.path().toStdString() + "/missing", "127.0.0.1", "dddddddd-0000-4000-8000-000000000004",
                                    [&](const std::string& l) { link = l; }));
    EXPECT_TRUE(link) << "the link is reported once the instance has started";
    ASSERT_TRUE(lumora_test::waitUntil([&] { return !server->proxyProcessId(); }));
    lumora_test::spin(100ms);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Script failed - Code: 1"), std::string::npos) << log;
}

TEST_F(VideoServerTest, AStartWithoutAUsableAddressFailsWithoutALink)
{
    bool reported = false;
    EXPECT_THROW(lumora_test::run(server->start1(folder, "not-an-address", "e", [&](const std::string&) { reported = true; })),
                 std::runtime_error);
    EXPECT_FALSE(reported);
    EXPECT_FALSE(server->proxyProcessId());
}

TEST_F(VideoServerTest, AStopWhileStartingLeavesNoProxy)
{
    start("ffffffff-0000-4000-8000-000000000005");
    // The next start waits a second for the old copy; stop meanwhile.
    bool reported = false;
    bool done = false;
    const auto startAgain = [&]() -> QCoro::Task<void> {
        co_await server->start1(folder, "127.0.0.1", "ffffffff-0000-4000-8000-000000000006", [&](const std::string&) { reported = true; });
        done = true;
    };
    auto starting = startAgain();
    lumora_test::spin(300ms);
    server->stop();
    ASSERT_TRUE(lumora_test::waitUntil([&] { return done; }));
    EXPECT_FALSE(reported);
    EXPECT_FALSE(server->proxyProcessId());
    EXPECT_TRUE(lumora_test::waitUntil([] { return runningCopies() == 0; }));
}

TEST_F(VideoServerTest, NoProxyOutlivesTheAppHoweverItEnds)
{
    const int signals[] = {SIGTERM, SIGINT, SIGKILL};
    for (const int signal : signals) {
        QProcess app;
        app.start(QCoreApplication::applicationFilePath(), {serveFlag, QString::fromStdString(folder)});
        ASSERT_TRUE(app.waitForStarted());
        // Its log lines come first on the same output.
        QByteArray line;
        ASSERT_TRUE(lumora_test::waitUntil([&] {
            while (app.canReadLine() && !line.startsWith("proxy ")) line = app.readLine().trimmed();
            return line.startsWith("proxy ") || app.state() != QProcess::Running;
        }));
        ASSERT_TRUE(line.startsWith("proxy ")) << app.readAll().toStdString();
        const std::int64_t pid = line.mid(6).toLongLong();
        ASSERT_GT(pid, 0);
        ASSERT_FALSE(processGone(pid));

        ::kill(static_cast<pid_t>(app.processId()), signal);
        ASSERT_TRUE(app.waitForFinished(10000));
        EXPECT_TRUE(lumora_test::waitUntil([&] { return processGone(pid); })) << "signal " << signal;
    }
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::string(argv[1]) == serveFlag) return serveUntilSignalled(argv[2]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
