/*
 * Tests ScriptService. temporaryFolder picks a per-app folder under XDG_RUNTIME_DIR, or under the
 * cache location when that is unset; it forces the folder to mode 0700 and throws when a symbolic
 * link sits in its place. runBuild copies the proxy_vorn program from Qt resources into that
 * folder with mode 0700 and starts it there with the given arguments. The program's output is
 * forwarded to stdout, which the tests capture. Tests cover the copy and its timing, how a
 * client's request path appears in that log, replacing an older copy, failure when the copy cannot
 * be written, and which descriptors the program inherits.
 */
#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "lumora_test/event_loop.hpp"
#include "lumora_test/processes.hpp"
#include "services/scripts/script_service.hpp"

using namespace lumora;

namespace {

// Uses lstat, so a symbolic link reports its own mode rather than its target's. Only the
// permission bits are returned.
mode_t modeOf(const QString& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

// Sets an environment variable for the scope of one test.
class ScopedEnv {
public:
    // A null value unsets the variable. The old value, and whether it was set at all, are restored
    // on destruction.
    ScopedEnv(const char* name, const QByteArray& value)
        : _name(name), _old(qgetenv(name)), _had(qEnvironmentVariableIsSet(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (_had)
            qputenv(_name, _old);
        else
            qunsetenv(_name);
    }

private:
    const char* _name;
    QByteArray _old;
    bool _had;
};

// Runs the service's asynchronous runBuild to completion and returns the started process.
std::unique_ptr<QProcess> runBuild(const QStringList& arguments)
{
    return lumora_test::run(ScriptService().runBuild(arguments));
}

} // namespace

TEST(TemporaryFolder, IsAPrivateFolderOfTheAppUnderTheRuntimeOrCacheFolder)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString inRuntime = ScriptService::temporaryFolder();
    EXPECT_TRUE(inRuntime.startsWith(runtime + "/")) << inRuntime.toStdString();
    EXPECT_EQ(modeOf(inRuntime), 0700u);

    // With XDG_RUNTIME_DIR unset, the folder must fall under the cache location instead, again
    // with mode 0700.
    ScopedEnv unset("XDG_RUNTIME_DIR", QByteArray());
    const QString inCache = ScriptService::temporaryFolder();
    EXPECT_TRUE(inCache.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/"))
        << inCache.toStdString();
    EXPECT_EQ(modeOf(inCache), 0700u);
}

TEST(TemporaryFolder, AnOpenFolderIsMadePrivateAndALinkIsRefused)
{
    const QString folder = ScriptService::temporaryFolder();
    // Opening the folder to 0777 is undone by the next call, which returns the same path.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    EXPECT_EQ(ScriptService::temporaryFolder(), folder);
    EXPECT_EQ(modeOf(folder), 0700u);

    QDir(folder).removeRecursively();
    QDir().mkpath(folder + "-elsewhere");
    // A link to another folder in the folder's place makes temporaryFolder throw
    // std::runtime_error. The link is removed afterwards.
    ASSERT_TRUE(QFile::link(folder + "-elsewhere", folder));
    EXPECT_THROW(ScriptService::temporaryFolder(), std::runtime_error);
    QFile::remove(folder);
}

TEST(RunBuild, CopiesTheAssetStartsItAndForwardsItsOutput)
{
    const QString copy = ScriptService::temporaryFolder() + "/proxy_vorn";
    QFile::remove(copy);
    QFile asset(":/assets/builds/proxy_vorn");
    ASSERT_TRUE(asset.open(QIODevice::ReadOnly)) << "the app carries the proxy program";
    const QByteArray program = asset.readAll();
    // The resource must start with the ELF magic bytes, so it is a native executable.
    ASSERT_TRUE(program.startsWith("\x7f"
                                   "ELF"));

    // The video path does not exist, so the proxy ends on its own with status 1.
    const QStringList arguments{"-port=1", "-videoPath=/nonexistent folder/", "-videoLocation=/x/video/"};
    // What writing a copy and starting it takes on this machine, without the service: a pause of
    // the service's (half a second) would come on top of it.
    QElapsedTimer clock;
    qint64 reference = 0;
    clock.start();
    {
        QTemporaryDir folder;
        QFile own(folder.filePath("proxy_vorn"));
        ASSERT_TRUE(own.open(QIODevice::WriteOnly));
        own.write(program);
        own.close();
        own.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess started;
        started.start(own.fileName(), arguments);
        ASSERT_TRUE(started.waitForStarted(int(lumora_test::scaled(std::chrono::seconds(10)).count())));
        // reference is the time to write a copy and see it start, measured here without the
        // service.
        reference = clock.elapsed();
        started.waitForFinished(int(lumora_test::scaled(std::chrono::seconds(10)).count()));
    }

    testing::internal::CaptureStdout();
    clock.restart();
    // Without its folder the proxy reports the fault on its standard error and ends with status 1.
    auto process = runBuild(arguments);
    // Without an existing copy, runBuild must finish in under twice the reference plus 250 ms.
    EXPECT_LT(clock.elapsed(), 2 * reference + 250) << "no pauses when no copy exists; " << reference << " ms alone";
    ASSERT_TRUE(lumora_test::waitUntil([&] { return process->state() == QProcess::NotRunning; }));
    // A short spin lets the last forwarded output reach stdout before the capture ends.
    lumora_test::spin(std::chrono::milliseconds(50));
    const std::string log = testing::internal::GetCapturedStdout();

    QFile written(copy);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), program);
    EXPECT_EQ(modeOf(copy), 0700u);
    // The copy is byte-identical to the resource, has mode 0700, and runs from the temporary
    // folder with the arguments unchanged.
    EXPECT_EQ(process->workingDirectory(), ScriptService::temporaryFolder());
    EXPECT_EQ(process->arguments(),
              (QStringList{"-port=1", "-videoPath=/nonexistent folder/", "-videoLocation=/x/video/"}));
    // The log names the copy's path followed by the arguments joined with spaces, including the
    // one that contains a space.
    EXPECT_NE(log.find("Running build with command: " + copy.toStdString()
                       + " -port=1 -videoPath=/nonexistent folder/ -videoLocation=/x/video/"),
              std::string::npos)
        << log;
    EXPECT_TRUE(QRegularExpression("Server started in background with PID: [1-9][0-9]*\n")
                    .match(QString::fromStdString(log))
                    .hasMatch())
        << log;
    // Lines from the proxy's stderr are logged after an [E] tag followed by an ANSI colour reset.
    EXPECT_NE(log.find("[E]\x1b[0m  Server stderr: "), std::string::npos) << log;
    EXPECT_EQ(process->exitCode(), 1);
}

TEST(RunBuild, WhatAClientSendsReachesTheLogWrittenOutOnTheProxysOwnLine)
{
    QTemporaryDir folder;
    quint16 port = 0;
    {
        // Binds port 0 to find a free port, then releases it for the proxy.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    testing::internal::CaptureStdout();
    auto process =
        runBuild({"-port=" + QString::number(port), "-videoPath=" + folder.path() + "/", "-videoLocation=/id/video/"});
    // A path that, decoded, ends the proxy's line and starts a coloured error line of its own.
    const QByteArray forged = "GET /id/video/zz%0d%0a%1b%5b31m[E]%20FORGED%20line HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Connection: close\r\n\r\n";
    QByteArray answer;
    // Retries until the proxy accepts a connection and answers. Each attempt keeps reading until a
    // scaled second passes with no data.
    ASSERT_TRUE(lumora_test::waitUntil([&] {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        if (!client.waitForConnected(int(lumora_test::scaled(std::chrono::milliseconds(200)).count()))) return false;
        client.write(forged);
        while (client.waitForReadyRead(int(lumora_test::scaled(std::chrono::seconds(1)).count())))
            answer += client.readAll();
        return !answer.isEmpty();
    }));
    // The file does not exist under the video folder, so the proxy answers 404.
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 404")) << answer.toStdString();
    // The pause lets the proxy's log line arrive before it is terminated.
    lumora_test::spin(std::chrono::milliseconds(300));
    process->terminate();
    ASSERT_TRUE(lumora_test::waitUntil([&] { return process->state() == QProcess::NotRunning; }));
    const std::string log = testing::internal::GetCapturedStdout();

    std::vector<std::string> mentions;
    std::size_t start = 0;
    // Splits the captured log at LF and keeps each line that mentions FORGED.
    for (std::size_t end = log.find('\n'); end != std::string::npos; start = end + 1, end = log.find('\n', start)) {
        const std::string line = log.substr(start, end - start);
        if (line.find("FORGED") != std::string::npos) mentions.push_back(line);
    }
    // Exactly one line mentions it, and it comes from the proxy's stderr. CR, LF and the escape
    // byte appear there as the text \r, \n and \x1B, and neither a raw CR nor the raw colour
    // sequence appears anywhere in the log.
    ASSERT_EQ(mentions.size(), 1u) << log;
    EXPECT_NE(mentions[0].find("Server stderr: "), std::string::npos) << mentions[0];
    EXPECT_NE(mentions[0].find("zz\\r\\n\\x1B[31m[E] FORGED line"), std::string::npos) << mentions[0];
    EXPECT_EQ(log.find('\r'), std::string::npos) << log;
    EXPECT_EQ(log.find("\x1b[31m[E] FORGED"), std::string::npos) << log;
}

TEST(RunBuild, AnOldCopyIsReplacedAfterTwoPauses)
{
    const QString copy = ScriptService::temporaryFolder() + "/proxy_vorn";
    {
        QFile old(copy);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The old copy is a shell script that exits with 7.
        old.write("#!/bin/sh\nexit 7\n");
    }
    QElapsedTimer clock;
    clock.start();
    testing::internal::CaptureStdout();
    auto process = runBuild({"-port=1", "-videoPath=/nonexistent/", "-videoLocation=/x/video/"});
    ASSERT_TRUE(lumora_test::waitUntil([&] { return process->state() == QProcess::NotRunning; }));
    testing::internal::GetCapturedStdout();
    // Replacing an existing copy takes two half-second pauses, 1000 ms in all. The bound of 950
    // leaves 5 % for early timers.
    EXPECT_GE(clock.elapsed(), 950); // coarse timers may fire up to 5% early
    // Status 1 comes from the proxy with a missing folder; 7 would mean the old script ran.
    EXPECT_EQ(process->exitCode(), 1) << "the fresh copy ran, not the old one";
}

TEST(RunBuild, ACopyThatCannotBeWrittenOrStartedFails)
{
    // A folder in the copy's place can be neither deleted nor replaced nor started.
    const QString copy = ScriptService::temporaryFolder() + "/proxy_vorn";
    QFile::remove(copy);
    // A directory with contents sits at the copy's path.
    ASSERT_TRUE(QDir().mkpath(copy + "/inside"));
    testing::internal::CaptureStdout();
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(runBuild({"-port=1"}), std::runtime_error);
    // The failure comes within a scaled five seconds and logs a [W] warning about the failed
    // delete.
    EXPECT_LT(std::chrono::milliseconds(clock.elapsed()), lumora_test::scaled(std::chrono::seconds(5)));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[W]"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to delete existing script file: "), std::string::npos) << log;
    QDir(copy).removeRecursively();
}

TEST(RunBuild, TheProxyGetsOnlyItsStandardStreams)
{
    // Descriptors of this process that an exec would pass on: a socket pair, a pipe, a netlink socket.
    int pair[2];
    int pipeEnds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int netlink = ::socket(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE);
    ASSERT_GE(netlink, 0);
    const int extra[] = {pair[0], pair[1], pipeEnds[0], pipeEnds[1], netlink};
    // Snapshot of this process's descriptors and their targets, taken after the extra ones are
    // open.
    const std::map<int, std::string> ours = lumora_test::openDescriptors(::getpid());

    QTemporaryDir folder;
    testing::internal::CaptureStdout();
    // -port=0 lets the proxy pick its own port.
    auto process = runBuild({"-port=0", "-videoPath=" + folder.path() + "/", "-videoLocation=/x/video/"});
    const std::int64_t pid = process->processId();
    // Whatever came through the exec is there from its start: look once it serves.
    const bool serving = lumora_test::waitUntil([&] {
        // A socket at descriptor 3 or above shows that the proxy has opened its listening socket.
        const auto open = lumora_test::openDescriptors(pid);
        return std::any_of(open.begin(), open.end(),
                           [](const auto& fd) { return fd.first > 2 && fd.second.rfind("socket:", 0) == 0; });
    });
    // Reads the proxy's descriptors once more, then kills it.
    const std::map<int, std::string> theirs = lumora_test::openDescriptors(pid);
    process->kill();
    process->waitForFinished(int(lumora_test::scaled(std::chrono::seconds(5)).count()));
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(serving) << "the proxy opens its listening socket\n" << log;

    // Sockets and pipes name their object uniquely; the proxy's own ones are new objects.
    std::set<std::string> ourObjects;
    // Socket and pipe targets carry a unique inode number, so a target seen in both processes is
    // the same object.
    for (const auto& [fd, target] : ours)
        if (target.rfind("socket:[", 0) == 0 || target.rfind("pipe:[", 0) == 0) ourObjects.insert(target);
    std::vector<std::string> passedOn;
    // A descriptor above 2 counts as inherited if it points to one of this process's sockets or
    // pipes, or if it is one of the extra descriptors with the same target here.
    for (const auto& [fd, target] : theirs)
        if (fd > 2
            && (ourObjects.count(target)
                || (std::find(std::begin(extra), std::end(extra), fd) != std::end(extra) && target == ours.at(fd))))
            passedOn.push_back(std::to_string(fd) + " -> " + target);
    EXPECT_EQ(passedOn, std::vector<std::string>{});
    // Descriptors 0, 1 and 2 must still be open in the proxy.
    EXPECT_TRUE(theirs.count(0) && theirs.count(1) && theirs.count(2));
    // Closes the extra descriptors this test opened.
    for (const int fd : extra) ::close(fd);
}
