/*
 * Tests VideoServer, which starts a proxy program from a copy named proxy_vorn in ScriptService's
 * temporary folder, serves a folder over HTTP with byte ranges under a link it reports once, and
 * watches the proxy. The fixture writes a 5000-byte sample film into a folder with a blank in its
 * name, starts the server through start, and at teardown destroys the server and waits until no
 * proxy copy runs. Processes are inspected through /proc: runningCopies matches executable links
 * against the copy's path and commandLineOf reads exact arguments. Tests cover ranges, replacement
 * by a second start, stop, failed or silent starts, a stop during a start, restarts after kills
 * and giving up on broken restarts. main also serves a folder as a child when given serveFlag, so
 * a test can signal the whole app.
 */
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "lumora_test/event_loop.hpp"
#include "lumora_test/processes.hpp"
#include "services/scripts/script_service.hpp"
#include "services/video/video_server.hpp"

using namespace lumora;
using namespace std::chrono_literals;

namespace {

// Makes main serve the folder given as the next argument, used by the signal test's child app.
const char* const serveFlag = "--serve";

// status stays 0 when the reply carried no HTTP status, body is the payload and contentRange the
// raw header.
struct Fetched {
    int status = 0;
    QByteArray body;
    QByteArray contentRange;
};

// GET with a Range header, once: a link is reported only once the proxy accepts connections.
Fetched fetch(const std::string& url, const QByteArray& range)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QString::fromStdString(url)));
    request.setRawHeader("Range", range);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    // The reply is driven by the event loop, which waitUntil keeps running until it has finished.
    lumora_test::waitUntil([&] { return reply->isFinished(); });
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
            reply->rawHeader("Content-Range")};
}

// Connects at once, with no second try, sends a request for `path` and yields the reply's status
// line. Blocking, so it can run inside the link callback, before anything else happens.
std::string statusLineAtOnce(std::uint16_t port, const std::string& path)
{
    // A plain POSIX socket, so it works without the event loop inside the link callback.
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A 5-second receive limit makes recv fail instead of blocking forever if the proxy never
    // answers.
    const timeval limit{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string reply;
    if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A refused connection yields the error text, which then shows in the failed status
        // comparison.
        reply = std::string("connect: ") + std::strerror(errno);
    } else {
        const std::string request =
            "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-9\r\nConnection: close\r\n\r\n";
        ::send(client, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        // Reads until the first CRLF arrives, the peer closes or the receive limit runs out.
        for (ssize_t got;
             reply.find("\r\n") == std::string::npos && (got = ::recv(client, buffer, sizeof buffer, 0)) > 0;)
            reply.append(buffer, static_cast<std::size_t>(got));
        // Keeps only the status line; with no CRLF at all, find gives npos and the whole text is
        // kept.
        reply = reply.substr(0, reply.find("\r\n"));
    }
    ::close(client);
    return reply;
}

std::vector<std::string> commandLineOf(std::int64_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    // /proc separates arguments with NUL bytes, so splitting on '\0' keeps an argument with blanks
    // whole.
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
        // A prefix match, so the link still counts when Linux adds " (deleted)" after the copy
        // file has been removed while running.
        if (exe.rfind(copy, 0) == 0 && !lumora_test::processEnded(pid.toInt())) ++count;
    }
    return count;
}

QByteArray sample()
{
    QByteArray bytes;
    // The bytes repeat every 251, so a slice from a wrong offset differs: byte 300 holds 49 and
    // byte 100 holds 100.
    for (int i = 0; i < 5000; ++i) bytes.append(char(i % 251));
    return bytes;
}

// Captures standard output, where the log goes, for the scope; what was not taken is printed
// again when it ends, so a failure's messages stay visible.
class CapturedOutput {
public:
    CapturedOutput() { testing::internal::CaptureStdout(); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    ~CapturedOutput()
    {
        // If take was never called, the destructor ends the capture and prints it again so failure
        // logs are not lost.
        if (!_taken) std::fputs(testing::internal::GetCapturedStdout().c_str(), stdout);
    }
    std::string take()
    {
        // Ends the capture; after this the destructor prints nothing.
        _taken = true;
        return testing::internal::GetCapturedStdout();
    }

private:
    bool _taken = false;
};

// The port of a link.
std::uint16_t portOf(const std::string& link)
{
    return static_cast<std::uint16_t>(QUrl(QString::fromStdString(link)).port());
}

// Stands for a proxy that starts but never listens.
class SilentProgram : public ScriptService {
public:
    // Ignores the build arguments and starts a process that never opens a port, keeping its id so
    // the test can check it was ended.
    QCoro::Task<std::unique_ptr<QProcess>> runBuild(QStringList) override
    {
        auto process = std::make_unique<QProcess>();
        process->start("/bin/sleep", {"60"});
        process->waitForStarted(int(lumora_test::scaled(std::chrono::seconds(30)).count()));
        pid = process->processId();
        co_return process;
    }

    std::int64_t pid = 0;
};

// The app side: serves a folder and reports the proxy's process id, until it is signalled.
int serveUntilSignalled(const std::string& folder)
{
    VideoServer server;
    // Uses a fixed identifier and ignores the link, since the parent only needs the proxy's
    // process id.
    lumora_test::run(
        server.start1(folder, "127.0.0.1", "11111111-2222-4333-8444-555555555555", [](const std::string&) {}));
    // Prints -1 when no proxy runs; the parent reads the number after "proxy ".
    std::printf("proxy %lld\n", static_cast<long long>(server.proxyProcessId().value_or(-1)));
    std::fflush(stdout);
    // Runs the event loop until a signal ends the process.
    return QCoreApplication::exec();
}

class VideoServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The blank in the folder name checks that the path reaches the proxy as a single
        // argument.
        folder = dir.path().toStdString() + "/My Videos";
        QDir().mkpath(QString::fromStdString(folder));
        QFile file(QString::fromStdString(folder + "/film one.mp4"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sample());
    }

    void TearDown() override
    {
        // Destroying the server must end its proxy; the wait then requires that no copy of it
        // still runs.
        server.reset();
        EXPECT_TRUE(lumora_test::waitUntil([] { return runningCopies() == 0; })) << "a proxy was left running";
    }

    // Starts the server and yields the link it reported.
    std::string start(const std::string& identifier)
    {
        std::optional<std::string> link;
        // run drives start1 to its end; the callback stores the link it reports.
        lumora_test::run(server->start1(folder, "127.0.0.1", identifier, [&](const std::string& l) { link = l; }));
        EXPECT_TRUE(link);
        // Yields an empty string when no link came, after the expectation above has recorded the
        // failure.
        return link.value_or("");
    }

    QTemporaryDir dir;
    std::string folder;
    // A default server; some tests replace it with one built differently.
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

    // %20 encodes the blank in "film one.mp4"; the range 100-199 covers 100 bytes of the 5000.
    const Fetched part = fetch(link + "film%20one.mp4", "bytes=100-199");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, sample().mid(100, 100));
    EXPECT_EQ(part.contentRange, "bytes 100-199/5000");

    // The folder with its blank reaches the proxy as one argument, unchanged.
    const std::string copy = (ScriptService::temporaryFolder() + "/proxy_vorn").toStdString();
    // The exact argument list read from /proc: port, the folder with a trailing slash, and the
    // location built from the identifier.
    EXPECT_EQ(commandLineOf(*pid), (std::vector<std::string>{copy, "-port=" + port, "-videoPath=" + folder + "/",
                                                             "-videoLocation=/" + id + "/video/"}));

    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Video server (" + link + ") stopped."), std::string::npos) << log;
    EXPECT_NE(log.find("Running build with command: " + copy + " -port=" + port + " -videoPath=" + folder
                       + "/ -videoLocation=/" + id + "/video/"),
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
    // The second start must pick a different port, not only a different path.
    EXPECT_NE(QUrl(QString::fromStdString(second)).port(), QUrl(QString::fromStdString(first)).port());
    EXPECT_TRUE(lumora_test::waitUntil([&] { return lumora_test::processEnded(*firstPid); }));
    EXPECT_NE(server->proxyProcessId(), firstPid);
    // Exactly one copy runs once the first has ended.
    EXPECT_EQ(runningCopies(), 1);

    // A suffix range: bytes=-10 asks for the last 10 bytes of the file.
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

    // Captured only from here, so the log holds what stop and the watcher print.
    testing::internal::CaptureStdout();
    server->stop();
    EXPECT_FALSE(server->proxyProcessId());
    EXPECT_TRUE(lumora_test::waitUntil([&] { return lumora_test::processEnded(*pid); }));
    // Gives the watcher time to log the ended proxy; its code -15 matches SIGTERM's signal number
    // 15.
    lumora_test::spin(100ms);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Video server (" + link + ") stopped."), std::string::npos) << log;
    EXPECT_NE(log.find("Script failed - Code: -15"), std::string::npos) << log;
    EXPECT_EQ(runningCopies(), 0);
}

TEST_F(VideoServerTest, AProxyThatEndsBeforeListeningFailsTheStartWithoutALink)
{
    testing::internal::CaptureStdout();
    std::optional<std::string> link;
    std::string error;
    try {
        // A missing folder makes the proxy exit with code 1 before it listens.
        lumora_test::run(server->start1(dir.path().toStdString() + "/missing", "127.0.0.1",
                                        "dddddddd-0000-4000-8000-000000000004",
                                        [&](const std::string& l) { link = l; }));
    } catch (const std::runtime_error& failure) {
        error = failure.what();
    }
    // Lets the watcher log the proxy's exit before the capture ends.
    lumora_test::spin(100ms);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(link);
    EXPECT_TRUE(QRegularExpression("^The video proxy did not start listening on port \\d+\\.$")
                    .match(QString::fromStdString(error))
                    .hasMatch())
        << error;
    EXPECT_FALSE(server->proxyProcessId());
    EXPECT_NE(log.find("Script failed - Code: 1"), std::string::npos) << log;
}

TEST_F(VideoServerTest, AStartWithoutAUsableAddressFailsWithoutALink)
{
    bool reported = false;
    // An unusable host and a one-letter identifier: start1 must throw and never call the link
    // callback.
    EXPECT_THROW(
        lumora_test::run(server->start1(folder, "not-an-address", "e", [&](const std::string&) { reported = true; })),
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
    // Wraps start1 so done marks its end and the test can act while the start is still waiting.
    const auto startAgain = [&]() -> QCoro::Task<void> {
        co_await server->start1(folder, "127.0.0.1", "ffffffff-0000-4000-8000-000000000006",
                                [&](const std::string&) { reported = true; });
        done = true;
    };
    auto starting = startAgain();
    // The old copy goes between the two pauses: the stop comes in the second.
    ASSERT_TRUE(
        lumora_test::waitUntil([] { return !QFile::exists(ScriptService::temporaryFolder() + "/proxy_vorn"); }));
    // The stop arrives while the start is in its second pause, after the old copy is gone.
    server->stop();
    ASSERT_TRUE(lumora_test::waitUntil([&] { return done; }));
    EXPECT_FALSE(reported);
    EXPECT_FALSE(server->proxyProcessId());
    EXPECT_TRUE(lumora_test::waitUntil([] { return runningCopies() == 0; }));
}

TEST_F(VideoServerTest, NoProxyOutlivesTheAppHoweverItEnds)
{
    // SIGTERM and SIGINT can be handled by the app; SIGKILL cannot, so that case shows the proxy
    // ends without the app's help.
    const int signals[] = {SIGTERM, SIGINT, SIGKILL};
    for (const int signal : signals) {
        QProcess app;
        // Runs this executable in serve mode over the fixture's folder.
        app.start(QCoreApplication::applicationFilePath(), {serveFlag, QString::fromStdString(folder)});
        ASSERT_TRUE(app.waitForStarted(int(lumora_test::scaled(std::chrono::seconds(30)).count())));
        // Its log lines come first on the same output.
        QByteArray line;
        ASSERT_TRUE(lumora_test::waitUntil([&] {
            while (app.canReadLine() && !line.startsWith("proxy ")) line = app.readLine().trimmed();
            return line.startsWith("proxy ") || app.state() != QProcess::Running;
        }));
        ASSERT_TRUE(line.startsWith("proxy ")) << app.readAll().toStdString();
        // mid(6) drops "proxy ", leaving the process id.
        const std::int64_t pid = line.mid(6).toLongLong();
        ASSERT_GT(pid, 0);
        // The proxy must be alive before the app is signalled.
        ASSERT_FALSE(lumora_test::processEnded(pid));

        ::kill(static_cast<pid_t>(app.processId()), signal);
        ASSERT_TRUE(app.waitForFinished(int(lumora_test::scaled(std::chrono::seconds(10)).count())));
        EXPECT_TRUE(lumora_test::waitUntil([&] { return lumora_test::processEnded(pid); })) << "signal " << signal;
    }
}

TEST_F(VideoServerTest, TheLinkIsReportedOnlyOnceTheProxyAcceptsConnections)
{
    const QString copy = ScriptService::temporaryFolder() + "/proxy_vorn";
    for (int round = 0; round < 20; ++round) {
        // Without an old copy no start pauses; the running instance keeps its deleted file.
        QFile::remove(copy);
        const std::string id =
            "12345678-0000-4000-8000-" + QString::number(round).rightJustified(12, '0').toStdString();
        std::string status;
        CapturedOutput output;
        lumora_test::run(server->start1(folder, "127.0.0.1", id, [&](const std::string& link) {
            // Connects with no retry from inside the callback; a refused connection would return
            // "connect: …" instead of the status.
            status = statusLineAtOnce(portOf(link), "/" + id + "/video/film%20one.mp4");
        }));
        // Taking the output keeps a passing round's log from being printed again.
        output.take();
        ASSERT_EQ(status, "HTTP/1.1 206 Partial Content") << "round " << round;
    }
}

TEST_F(VideoServerTest, AProgramThatNeverListensFailsTheStartAndIsEnded)
{
    // The test keeps its own reference so it can read the silent process's id after the server
    // fails.
    auto silent = std::make_shared<SilentProgram>();
    server = std::make_unique<VideoServer>(silent);
    bool reported = false;
    std::string error;
    QElapsedTimer clock;
    clock.start();
    CapturedOutput output;
    try {
        lumora_test::run(server->start1(folder, "127.0.0.1", "e", [&](const std::string&) { reported = true; }));
    } catch (const std::runtime_error& failure) {
        error = failure.what();
    }
    const auto waited = clock.elapsed();
    // The result is kept so the capture ends before any assertion is checked.
    const bool ended = lumora_test::waitUntil([&] { return lumora_test::processEnded(silent->pid); });
    output.take();
    EXPECT_FALSE(reported);
    EXPECT_TRUE(QRegularExpression("^The video proxy did not start listening on port \\d+\\.$")
                    .match(QString::fromStdString(error))
                    .hasMatch())
        << error;
    // The start waits at least about 4750 ms for the port before failing.
    EXPECT_GE(waited, 4750) << "it has its time to come up (coarse timers may fire 5% early)";
    EXPECT_TRUE(ended) << "the instance that did not come up is ended";
    EXPECT_FALSE(server->proxyProcessId());
}

TEST_F(VideoServerTest, AKilledProxyIsRestartedOnTheSameLinkWhileAClientStreams)
{
    // Long enough that the proxy is still sending when it is killed; only its start holds a pattern.
    QByteArray start;
    // The first MiB repeats every 253 bytes, so each 1000-byte read can be matched by its offset.
    for (int i = 0; i < 1 << 20; ++i) start.append(char(i % 253));
    {
        QFile film(QString::fromStdString(folder + "/long film.mp4"));
        ASSERT_TRUE(film.open(QIODevice::WriteOnly));
        film.write(start);
        // Growing the file to 1 GiB fills the rest with zeros, long enough that a stream is still
        // running when its proxy is killed.
        ASSERT_TRUE(film.resize(qint64(1) << 30));
    }
    int reports = 0;
    int failures = 0;
    // Counts give-up reports, which must stay at zero while restarts succeed.
    server->setFailureHandler([&](const std::string&) { ++failures; });
    CapturedOutput output;
    std::string link;
    lumora_test::run(
        server->start1(folder, "127.0.0.1", "77777777-0000-4000-8000-000000000007", [&](const std::string& l) {
            link = l;
            ++reports;
        }));

    QNetworkAccessManager network;
    qint64 offset = 0;
    for (int kill = 0; kill < 3; ++kill) {
        const auto pid = server->proxyProcessId();
        ASSERT_TRUE(pid);
        // The next request after each restart succeeds at once: from where the client stopped.
        QNetworkRequest request(QUrl(QString::fromStdString(link) + "long%20film.mp4"));
        // An open-ended range from where the previous request stopped: 0, then 1000, then 2000.
        request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + "-");
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        // A 64 KiB read buffer limits how far Qt reads ahead, so the proxy is still sending when
        // killed.
        reply->setReadBufferSize(64 * 1024);
        ASSERT_TRUE(lumora_test::waitUntil([&] { return reply->bytesAvailable() >= 1000 || reply->isFinished(); }));
        ASSERT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206)
            << "after " << kill << " kills";
        // Each request must return the pattern from its own offset, proving the restarted proxy
        // serves the same file.
        EXPECT_EQ(reply->read(1000), start.mid(offset, 1000));
        offset += 1000;

        // Once, the copy has been cleaned away meanwhile: the restart puts it back.
        if (kill == 1) ASSERT_TRUE(QFile::remove(ScriptService::temporaryFolder() + "/proxy_vorn"));
        ::kill(static_cast<pid_t>(*pid), SIGKILL);
        // Drops the broken stream; the next round opens a new request.
        reply->abort();
        // A restart shows as a proxy id that is present and differs from the killed one.
        ASSERT_TRUE(lumora_test::waitUntil([&] { return server->proxyProcessId() && server->proxyProcessId() != pid; }))
            << "restart " << kill + 1;
    }
    const Fetched last =
        fetch(link + "long%20film.mp4", "bytes=" + QByteArray::number(offset) + "-" + QByteArray::number(offset + 99));
    const std::string log = output.take();
    EXPECT_EQ(last.status, 206);
    EXPECT_EQ(last.body, start.mid(offset, 100));
    EXPECT_EQ(reports, 1) << "the link does not change";
    EXPECT_EQ(server->videoLink(), link);
    EXPECT_EQ(failures, 0);
    // "\x1b[0m" is the terminal colour reset that follows the log level tag.
    EXPECT_NE(log.find("[W]\x1b[0m  The video proxy (" + link + ") ended without being asked to; restarting it on port "
                       + std::to_string(portOf(link)) + "."),
              std::string::npos)
        << log;
    // Code -9 matches SIGKILL's signal number 9.
    EXPECT_NE(log.find("Script failed - Code: -9"), std::string::npos) << log;
}

TEST_F(VideoServerTest, RestartsThatKeepFailingAreGivenUpAndReportedOnce)
{
    struct Case {
        const char* name;
        // Makes the next restarts fail, once the served instance has ended.
        std::function<void(std::uint16_t port, std::unique_ptr<QTcpServer>& occupant)> breakRestarts;
        const char* logged;
    };
    const Case cases[] = {
        {"the port is taken by another program meanwhile",
         [](std::uint16_t port, std::unique_ptr<QTcpServer>& occupant) {
             // The killed proxy's threads may hold its socket a moment after its main thread ended.
             occupant = std::make_unique<QTcpServer>();
             QDeadlineTimer deadline(lumora_test::scaled(std::chrono::seconds(5)));
             while (!occupant->listen(QHostAddress::Any, port) && !deadline.hasExpired()) ::usleep(1000);
             ASSERT_TRUE(occupant->isListening()) << occupant->errorString().toStdString();
         },
         "Failed to start server"},
        {"the program exits at once",
         [](std::uint16_t, std::unique_ptr<QTcpServer>&) {
             // QSaveFile replaces the copy in one step with a script that exits with code 3, made
             // executable for the owner.
             QSaveFile copy(ScriptService::temporaryFolder() + "/proxy_vorn");
             ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
             copy.write("#!/bin/sh\nexit 3\n");
             ASSERT_TRUE(copy.commit());
             QFile::setPermissions(copy.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
         },
         "Script failed - Code: 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server for each case, so earlier failures do not carry over.
        server = std::make_unique<VideoServer>();
        std::vector<std::string> failures;
        server->setFailureHandler([&](const std::string& text) { failures.push_back(text); });
        CapturedOutput output;
        const std::string link = start("88888888-0000-4000-8000-000000000008");
        const auto pid = server->proxyProcessId();
        ASSERT_TRUE(pid);

        // Broken while no instance runs and before the first restart: the event loop, which would
        // notice the end, does not run meanwhile.
        ::kill(static_cast<pid_t>(*pid), SIGKILL);
        QDeadlineTimer deadline(lumora_test::scaled(std::chrono::seconds(10)));
        while (!lumora_test::processEnded(*pid) && !deadline.hasExpired()) ::usleep(1000);
        ASSERT_TRUE(lumora_test::processEnded(*pid));
        std::unique_ptr<QTcpServer> occupant;
        c.breakRestarts(portOf(link), occupant);
        // Waits for the give-up report through the failure handler.
        const bool reported = lumora_test::waitUntil([&] { return !failures.empty(); });
        // Keeps the loop running a little longer, so a second report would show in the check
        // below.
        lumora_test::spin(300ms);
        const std::string log = output.take();
        ASSERT_TRUE(reported) << log;

        // Exactly one report with this text.
        EXPECT_EQ(failures, std::vector<std::string>{"The video proxy stopped working and could not be restarted."});
        EXPECT_FALSE(server->proxyProcessId());
        EXPECT_NE(log.find("[E]\x1b[0m  The video proxy stopped working and could not be restarted."),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        // Ends this case's server before the next case builds a new one.
        server->stop();
    }
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Serve mode needs exactly the flag and a folder; any other arguments run the tests.
    if (argc == 3 && std::string(argv[1]) == serveFlag) return serveUntilSignalled(argv[2]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
