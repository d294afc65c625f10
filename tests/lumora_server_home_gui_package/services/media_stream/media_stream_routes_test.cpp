#include <atomic>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "lumora_test/processes.hpp"
#include "services/media_stream/media_stream_routes.hpp"
#include "services/media_stream/web_vtt_text.hpp"
#include "../library/tree_of.hpp"
#include "services/library/library_tree_snapshot.hpp"
#include "services/library/served_videos.hpp"
#include "web_port/http_request_head.hpp"
#include "web_port/web_port.hpp"
#include "lumora_test/session_harness.hpp"

using namespace lumora_test;

namespace {

// Runs a program to its end; its standard output, or nothing when it failed.
std::optional<QByteArray> runProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(int(scaled(60s).count())) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

void makeWithFfmpeg(const QStringList& arguments)
{
    runProgram("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
}

// The films, made once for every test: small, with key frames every second.
class Films {
public:
    Films()
    {
        const QString picture = "testsrc=size=320x240:rate=25:duration=10";
        const QString sound = "sine=frequency=440:duration=10";
        write("cues.srt",
              "1\n00:00:01,000 --> 00:00:03,000\nHello there\n\n2\n00:00:06,500 --> 00:00:08,000\nSecond cue\n");
        // H.264 with B-frames, AC-3 then AAC sound, and a text subtitle track.
        makeWithFfmpeg({"-f",
                        "lavfi",
                        "-i",
                        picture,
                        "-f",
                        "lavfi",
                        "-i",
                        sound,
                        "-i",
                        path("cues.srt"),
                        "-map",
                        "0",
                        "-map",
                        "1",
                        "-map",
                        "1",
                        "-map",
                        "2",
                        "-c:v",
                        "libx264",
                        "-preset",
                        "veryfast",
                        "-g",
                        "25",
                        "-bf",
                        "2",
                        "-pix_fmt",
                        "yuv420p",
                        "-c:a:0",
                        "ac3",
                        "-c:a:1",
                        "aac",
                        "-c:s",
                        "srt",
                        "-metadata:s:s:0",
                        "language=eng",
                        "-metadata:s:s:0",
                        "title=English subs",
                        path("Film.mkv")});
        makeWithFfmpeg({"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", sound, "-c:v", "libx264", "-preset",
                        "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path("Clip.mp4")});
        // Noise barely compresses: far more than the pipe and socket buffers hold, so FFmpeg is
        // still busy while a viewer holds the stream unread.
        makeWithFfmpeg({"-f",   "lavfi",   "-i",        "nullsrc=s=320x240:r=25:d=10,geq=random(1)*255:128:128",
                        "-f",   "lavfi",   "-i",        sound,
                        "-c:v", "libx264", "-preset",   "ultrafast",
                        "-qp",  "0",       "-g",        "25",
                        "-c:a", "ac3",     "-shortest", path("Noise.mkv")});
        QFile::copy(path("cues.srt"), path("Clip.srt"));
        // A film in a sub-folder with its subtitle file, beside a file the tree does not list and a
        // folder named like a video.
        QDir(_folder.path()).mkpath("Shows/Season 1");
        QDir(_folder.path()).mkpath("Shows/Folder.mkv");
        QFile::copy(path("Clip.mp4"), path("Shows/Season 1/E01 #1.mp4"));
        QFile::copy(path("cues.srt"), path("Shows/Season 1/E01 #1.srt"));
        QFile::copy(path("Clip.mp4"), path("Shows/Unlisted.mp4"));
        _tree = library_test::treeOf(_folder.path().toStdString(), {"Shows/Season 1/E01 #1.mp4"});
        QFile::copy(path("cues.srt"), path("Film.en.srt"));
        write("Film.eng.VTT", "WEBVTT\n\n00:00.500 --> 00:02.000\nFrom the VTT file\n");
        write("Film.fr.txt", "not a subtitle file");
        QByteArray noise(qsizetype(64) * 1024, '\0');
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        write("Broken.mkv", noise);
        write("Cut short.srt", noise);
        QFile film(path("Film.mkv"));
        film.open(QIODevice::ReadOnly);
        write("Cut short.mkv", film.read(1500));

        const auto packets =
            runProgram("ffprobe", {"-v", "error", "-of", "json", "-show_entries",
                                   "packet=stream_index,pts_time,flags:format=duration", path("Film.mkv")});
        const auto info = nlohmann::json::parse(packets.value_or("{}").toStdString());
        _duration = std::stod(info["format"]["duration"].get<std::string>());
        bool firstCue = true;
        for (const auto& packet : info["packets"]) {
            const double at = std::stod(packet["pts_time"].get<std::string>());
            if (packet["stream_index"] == 0 && packet["flags"].get<std::string>().starts_with("K"))
                _keyFrames.push_back(at);
            if (packet["stream_index"] == 3 && std::exchange(firstCue, false)) _subtitleOffset = at - 1.0;
        }
    }

    QString path(const QString& name) const { return _folder.filePath(name); }

    // Where a stream from `start` must begin: the last key frame at or before it, in the film's
    // own times (the muxer moves everything by the AAC encoder's priming).
    double keyFrameAtOrBefore(double start) const
    {
        double found = 0;
        for (double at : _keyFrames)
            if (at <= start) found = at;
        return start > 0 ? found : 0;
    }
    double duration() const { return _duration; }
    // How much later than in cues.srt the subtitle track's cues are in Film.mkv.
    double subtitleOffset() const { return _subtitleOffset; }
    // The whole tree, as the library reads it: the top level's videos come from `videos()`.
    const std::shared_ptr<const lumora::LibraryTreeSnapshot>& tree() const { return _tree; }
    std::vector<std::string> videos() const
    {
        std::vector<std::string> paths;
        for (const char* name : {"Film.mkv", "Clip.mp4", "Noise.mkv", "Broken.mkv", "Cut short.mkv"})
            paths.push_back(path(name).toStdString());
        return paths;
    }

private:
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }

    QTemporaryDir _folder;
    std::shared_ptr<const lumora::LibraryTreeSnapshot> _tree;
    std::vector<double> _keyFrames;
    double _duration = 0;
    double _subtitleOffset = 0;
};

// The FFmpeg programs this process has started and not yet reaped.
std::vector<int> ffmpegChildren(const QByteArray& program = "ffmpeg")
{
    std::vector<int> found;
    const QString self = "/proc/" + QString::number(QCoreApplication::applicationPid()) + "/task";
    for (const QString& task : QDir(self).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(self + "/" + task + "/children");
        if (!children.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& pid : children.readAll().split(' ')) {
            if (pid.trimmed().isEmpty()) continue;
            QFile name("/proc/" + pid.trimmed() + "/comm");
            if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == program)
                found.push_back(pid.trimmed().toInt());
        }
    }
    return found;
}

// Whether FFmpeg `pid` waits in its write to the pipe (system call 1 on its standard output): a
// viewer who reads nothing holds it there.
bool waitsInItsWrite(int pid)
{
    QFile call("/proc/" + QString::number(pid) + "/syscall");
    return call.open(QIODevice::ReadOnly) && call.readAll().startsWith("1 0x1 ");
}

// Threads of this process moving a stream's bytes.
int pumpThreads()
{
    int found = 0;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name("/proc/self/task/" + task + "/comm");
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "stream pump") ++found;
    }
    return found;
}

// What ffprobe says of a stream's bytes.
nlohmann::json probe(const std::string& bytes, const QStringList& extra = {})
{
    QTemporaryDir folder;
    QFile file(folder.filePath("stream.mp4"));
    file.open(QIODevice::WriteOnly);
    file.write(bytes.data(), qint64(bytes.size()));
    file.close();
    const auto output =
        runProgram("ffprobe", QStringList{"-v", "error", "-of", "json"} + extra + QStringList{file.fileName()});
    return output ? nlohmann::json::parse(output->toStdString()) : nlohmann::json();
}

class MediaStreamRoutesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { films = new Films; }
    static void TearDownTestSuite()
    {
        delete films;
        films = nullptr;
    }

    void SetUp() override
    {
        videos.setPaths(films->videos());
        videos.setTree(films->tree());
        // Every viewer here comes from one address.
        lumora::MediaStreamRoutes::addTo(server, videos, {.streamLimit = 16, .streamLimitPerClient = 16});
        const auto opened = server.open(QHostAddress::LocalHost, 0);
        ASSERT_TRUE(opened.has_value());
        webPort = *opened;
    }

    void TearDown() override
    {
        server.close();
        // Every stream's FFmpeg has been reaped once the connections are gone.
        EXPECT_TRUE(waitUntil([] { return ffmpegChildren().empty(); }, 5s));
    }

    HttpAnswer get(const QByteArray& target, const QByteArray& method = "GET")
    {
        return parseAnswer(rawExchange(webPort, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    }

    // A viewer's connection that has asked for `target` and read the answer's head.
    std::unique_ptr<QTcpSocket> openStream(const QByteArray& target, std::string& head)
    {
        auto socket = std::make_unique<QTcpSocket>();
        // The viewer's own buffer stays small, as a paused player's does.
        socket->setReadBufferSize(qint64(64) * 1024);
        socket->connectToHost(QHostAddress::LocalHost, webPort);
        EXPECT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
        socket->write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray received;
        EXPECT_TRUE(waitUntil([&] {
            received += socket->read(4096);
            return received.contains("\r\n\r\n");
        }));
        head = received.left(received.indexOf("\r\n\r\n") + 4).toStdString();
        return socket;
    }

    static inline Films* films = nullptr;
    lumora::ServedVideos videos;
    lumora::WebPort server;
    quint16 webPort = 0;
};

TEST_F(MediaStreamRoutesTest, RequestsThatNameNoListedFileOrAskBadlyGetAPlainErrorWithTheSecurityFields)
{
    struct Case {
        QByteArray method;
        QByteArray target;
        int status;
        std::string bodyStart;
    };
    const Case cases[] = {
        {"GET", "/stream/Missing.mkv", 404, "No listed video has this name."},
        {"GET", "/stream/", 404, "No listed video"},
        {"GET", "/stream/..%2F..%2Fetc%2Fpasswd", 404, "No listed video"},
        {"GET", "/stream/../Film.mkv", 404, "No listed video"},
        {"GET", "/stream/Film.mkv/more", 404, "No listed video"},
        {"GET", "/stream/cues.srt", 404, "No listed video"},
        {"GET", "/stream/Film.mkv?start=abc", 400, "start must be"},
        {"GET", "/stream/Film.mkv?start=-1", 400, "start must be"},
        {"GET", "/stream/Film.mkv?start=1e3", 400, "start must be"},
        {"GET", "/stream/Film.mkv?start=60", 400, "start is past the end"},
        {"GET", "/stream/Film.mkv?audio=x", 400, "audio must be"},
        {"GET", "/stream/Film.mkv?audio=2", 400, "This video has 2 audio track(s)"},
        // FFmpeg's reason, naming the file as the viewer does.
        {"GET", "/stream/Broken.mkv", 422, "This video cannot be streamed: Broken.mkv: "},
        {"GET", "/subtitles/Cut%20short.mkv/file-0.vtt", 422, "These subtitles cannot be read: Cut short.srt: "},
        {"GET", "/stream/Cut%20short.mkv", 422, "This video cannot be streamed: it holds no sound or pictures."},
        {"POST", "/stream/Film.mkv", 405, "Only GET and HEAD"},
        {"DELETE", "/subtitles/Film.mkv", 405, "Only GET and HEAD"},
        {"GET", "/subtitles/Missing.mkv", 404, "No listed video or subtitle track"},
        {"GET", "/subtitles/Film.mkv/file-9.vtt", 404, "This video has no such subtitle file."},
        {"GET", "/subtitles/Film.mkv/track-1.vtt", 404, "This video has no such subtitle track."},
        {"GET", "/subtitles/Film.mkv/track-0.srt", 404, "No listed video or subtitle track"},
        {"GET", "/subtitles/Film.mkv/..%2Fcues.srt", 404, "No listed video or subtitle track"},
        {"GET", "/subtitles/Film.mkv/file-0.vtt?start=x", 400, "start must be"},
        // Below the top, only what the tree lists.
        {"GET", "/stream/Shows/Season%201/../Season%201/E01%20%231.mp4", 404, "No listed video"},
        {"GET", "/stream/Shows%2FSeason%201%2FE01%20%231.mp4", 404, "No listed video"},
        {"GET", "/stream/Shows/Season%201/E01%20%231.mp4%00", 404, "No listed video"},
        {"GET", "/stream/Shows//Season%201/E01%20%231.mp4", 404, "No listed video"},
        {"GET", "/stream/" + QFile::encodeName(films->path("Shows/Season 1/E01 #1.mp4")).toPercentEncoding("/"), 404,
         "No listed video"},
        {"GET", "/stream/Shows", 404, "No listed video"},
        {"GET", "/stream/Shows/Season%201", 404, "No listed video"},
        {"GET", "/stream/Shows/Folder.mkv", 404, "No listed video"},
        {"GET", "/stream/Shows/Unlisted.mp4", 404, "No listed video"},
        {"GET", "/stream/E01%20%231.mp4", 404, "No listed video"},
        {"GET", "/subtitles/Shows/Unlisted.mp4", 404, "No listed video or subtitle track"},
        {"GET", "/subtitles/Shows/Unlisted.mp4/file-0.vtt", 404, "No listed video or subtitle track"},
        {"GET", "/subtitles/Shows/Season%201/E01%20%231.mp4/..%2F..%2Fcues.srt", 404,
         "No listed video or subtitle track"},
        {"GET", "/subtitles/Shows%2FSeason%201%2FE01%20%231.mp4/file-0.vtt", 404, "No listed video or subtitle track"},
    };
    for (const auto& c : cases) {
        const std::string name = c.method.toStdString() + " " + c.target.toStdString();
        const HttpAnswer answer = get(c.target, c.method);
        EXPECT_EQ(answer.status, c.status) << name << "\n" << answer.head;
        EXPECT_TRUE(answer.body.starts_with(c.bodyStart)) << name << ": " << answer.body;
        // Where the server keeps its films is its own business.
        EXPECT_EQ(answer.body.find(QFileInfo(films->path("Film.mkv")).path().toStdString()), std::string::npos) << name;
        EXPECT_EQ(answer.field("Content-Type"), "text/plain; charset=utf-8") << name;
        EXPECT_EQ(answer.field("X-Content-Type-Options"), "nosniff") << name;
        EXPECT_EQ(answer.field("Referrer-Policy"), "no-referrer") << name;
        EXPECT_NE(answer.field("Content-Security-Policy").find("default-src 'none'"), std::string::npos) << name;
        EXPECT_EQ(answer.field("Allow"), c.status == 405 ? "GET, HEAD" : "<none>") << name;
    }
    // The broken file's reason is FFmpeg's own words.
    EXPECT_NE(get("/stream/Broken.mkv").body.find("Invalid data"), std::string::npos);
}

TEST_F(MediaStreamRoutesTest, AMatroskaFilmWithAc3SoundComesAsFragmentedMp4WithH264AndAac)
{
    struct Case {
        QByteArray target;
        std::string audioCodec;
    };
    // The AC-3 track is converted, the AAC one copied.
    for (const auto& c : {Case{"/stream/Film.mkv", "aac"}, Case{"/stream/Film.mkv?audio=1&start=0", "aac"},
                          Case{"/stream/Clip.mp4", "aac"}, Case{"/stream/Shows/Season%201/E01%20%231.mp4", "aac"}}) {
        const HttpAnswer answer = get(c.target);
        ASSERT_TRUE(answer.status == 200) << answer.head;
        EXPECT_EQ(answer.field("Content-Type"), "video/mp4");
        EXPECT_EQ(answer.field("Content-Length"), "<none>");
        EXPECT_EQ(answer.field("Cache-Control"), "no-store");
        EXPECT_EQ(answer.field("X-Stream-Start"), "0");
        EXPECT_NEAR(std::stod(answer.field("X-Stream-Duration")), 10.0, 0.15);
        EXPECT_EQ(answer.field("X-Content-Type-Options"), "nosniff");
        // Fragmented: an empty index up front, then movie fragments.
        EXPECT_NE(answer.body.find("moof"), std::string::npos);
        const auto info = probe(answer.body, {"-show_entries", "stream=codec_type,codec_name:format=duration"});
        ASSERT_EQ(info["streams"].size(), 2u) << info.dump();
        EXPECT_EQ(info["streams"][0]["codec_name"], "h264");
        EXPECT_EQ(info["streams"][1]["codec_name"], c.audioCodec);
        EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 10.0, 0.2) << c.target.toStdString();
    }
    // HEAD tells the same without starting FFmpeg.
    const HttpAnswer head = get("/stream/Film.mkv?start=5", "HEAD");
    EXPECT_TRUE(head.status == 200) << head.head;
    EXPECT_TRUE(head.body.empty());
    EXPECT_NEAR(std::stod(head.field("X-Stream-Start")), films->keyFrameAtOrBefore(5), 0.0005);
}

TEST_F(MediaStreamRoutesTest, NamesAreServedAsTheFileSystemHasThemUtf8OrNot)
{
    struct Case {
        std::string name;
        QByteArray target;
    };
    // Two names that are not UTF-8 (one text would stand for both), a backslash and URL characters.
    const Case cases[] = {
        {"\xff.mp4", "%FF.mp4"},
        {"\xfe.mp4", "%FE.mp4"},
        {"back\\slash.mp4", "back%5Cslash.mp4"},
        {"100% #1 ?.mp4", "100%25%20%231%20%3F.mp4"},
    };
    QTemporaryDir folder;
    std::vector<std::string> paths = films->videos();
    for (const auto& c : cases) {
        paths.push_back(folder.path().toStdString() + "/" + c.name);
        ASSERT_TRUE(std::filesystem::copy_file(films->path("Clip.mp4").toStdString(), paths.back())) << c.name;
    }
    videos.setPaths(paths);
    for (const auto& c : cases) {
        const HttpAnswer head = get("/stream/" + c.target, "HEAD");
        EXPECT_TRUE(head.status == 200) << c.name << "\n" << head.head << head.body;
        EXPECT_NEAR(std::stod(head.field("X-Stream-Duration")), 10.0, 0.15) << c.name;
    }
    // A whole stream of one of them.
    const HttpAnswer whole = get("/stream/%FF.mp4");
    ASSERT_TRUE(whole.status == 200) << whole.head;
    EXPECT_NE(whole.body.find("moof"), std::string::npos);
    // QTemporaryDir cannot remove names that are not UTF-8.
    for (std::size_t i = films->videos().size(); i < paths.size(); ++i) std::filesystem::remove(paths[i]);
}

TEST_F(MediaStreamRoutesTest, AViewerThatShutsItsSendingSideAfterTheRequestIsServedInFull)
{
    struct Case {
        QByteArray target;
        std::string bodyStart;
        std::size_t smallestBody;
    };
    // Each both when the file is not known yet and when it is.
    const Case cases[] = {
        {"/stream/Clip.mp4", "", 100000},
        {"/stream/Film.mkv?start=3&audio=1", "", 50000},
        {"/subtitles/Film.mkv/track-0.vtt", "WEBVTT", 50},
        {"/subtitles/Film.mkv", "{\"tracks\":", 50},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            const std::string name = c.target.toStdString() + (round == 0 ? " (new)" : " (known)");
            QTcpSocket viewer;
            viewer.connectToHost(QHostAddress::LocalHost, webPort);
            ASSERT_TRUE(waitUntil([&] { return viewer.state() == QAbstractSocket::ConnectedState; }));
            viewer.write("GET " + c.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            ASSERT_TRUE(viewer.flush());
            ASSERT_EQ(::shutdown(int(viewer.socketDescriptor()), SHUT_WR), 0);
            QByteArray raw;
            waitUntil(
                [&] {
                    raw += viewer.readAll();
                    return viewer.state() == QAbstractSocket::UnconnectedState;
                },
                20s);
            raw += viewer.readAll();
            const HttpAnswer answer = parseAnswer(raw.toStdString());
            EXPECT_TRUE(answer.status == 200) << name << ": " << answer.head;
            EXPECT_TRUE(answer.body.starts_with(c.bodyStart)) << name;
            EXPECT_GE(answer.body.size(), c.smallestBody) << name;
            if (c.target.startsWith("/stream/") && answer.status == 200) {
                const auto info = probe(answer.body, {"-show_entries", "format=duration"});
                EXPECT_GT(std::stod(info["format"]["duration"].get<std::string>()), 6.0) << name;
            }
        }
    }
}

TEST_F(MediaStreamRoutesTest, WhatIsKnownOfAFileIsForgottenWhenTheFileChanges)
{
    const QString swapped = films->path("Swapped.mp4");
    QFile::remove(swapped);
    ASSERT_TRUE(QFile::copy(films->path("Clip.mp4"), swapped));
    auto paths = films->videos();
    paths.push_back(swapped.toStdString());
    videos.setPaths(paths);
    // The subtitle list reads the file's tracks; the stream after it starts from what it read.
    EXPECT_TRUE(get("/subtitles/Swapped.mp4").status == 200);
    EXPECT_TRUE(get("/stream/Swapped.mp4").status == 200);
    QFile file(swapped);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(4096, 'x'));
    file.close();
    const HttpAnswer answer = get("/stream/Swapped.mp4");
    EXPECT_TRUE(answer.status == 422) << answer.head;
}

TEST_F(MediaStreamRoutesTest, AStreamFromTheMiddleStartsAtTheKeyFrameItNames)
{
    // Key frames are one second apart.
    for (const double start : {5.0, 5.5, 7.9, 9.99}) {
        const HttpAnswer answer = get("/stream/Film.mkv?start=" + QByteArray::number(start));
        ASSERT_TRUE(answer.status == 200) << answer.head;
        const double used = std::stod(answer.field("X-Stream-Start"));
        EXPECT_NEAR(used, films->keyFrameAtOrBefore(start), 0.0005) << start;
        EXPECT_GT(used, start - 1.0) << start;
        const auto info = probe(answer.body, {"-show_entries", "stream=codec_name,start_time:format=duration"});
        ASSERT_EQ(info["streams"].size(), 2u) << info.dump();
        // The stream begins at its own time 0 (B-frames delay the first picture by two frames)
        // and lasts what is left of the film after the start it names.
        EXPECT_LT(std::stod(info["streams"][0]["start_time"].get<std::string>()), 0.1) << start;
        EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), films->duration() - used, 0.15) << start;
    }
}

TEST_F(MediaStreamRoutesTest, AViewerWhoPausesHoldsFfmpegInItsWriteAndOneWhoLeavesEndsItAtOnce)
{
    std::string head;
    auto viewer = openStream("/stream/Noise.mkv", head);
    EXPECT_TRUE(parseAnswer(head).status == 200) << head;
    ASSERT_TRUE(waitUntil([] { return ffmpegChildren().size() == 1; }));
    const int pid = ffmpegChildren().front();
    // The viewer reads nothing: FFmpeg comes to wait in its write, long before the film's end,
    // and stays there.
    ASSERT_TRUE(waitUntil([pid] { return waitsInItsWrite(pid); }, 10s))
        << "FFmpeg should wait for the viewer, not finish the film";
    spin(1s);
    EXPECT_TRUE(waitsInItsWrite(pid));
    EXPECT_FALSE(processReaped(pid));

    viewer->abort();
    EXPECT_TRUE(waitUntil([pid] { return processReaped(pid); }, 2s));
}

TEST_F(MediaStreamRoutesTest, EightViewersAtOnceEachGetTheirOwnWholeStream)
{
    std::vector<std::unique_ptr<QTcpSocket>> viewers;
    std::vector<QByteArray> received(8);
    for (int i = 0; i < 8; ++i) {
        viewers.push_back(std::make_unique<QTcpSocket>());
        viewers.back()->connectToHost(QHostAddress::LocalHost, webPort);
        viewers.back()->write("GET /stream/Film.mkv?start=" + QByteArray::number(i)
                              + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            bool all = true;
            for (int i = 0; i < 8; ++i) {
                received[std::size_t(i)] += viewers[std::size_t(i)]->readAll();
                all = all && viewers[std::size_t(i)]->state() == QAbstractSocket::UnconnectedState;
            }
            return all;
        },
        30s));
    for (int i = 0; i < 8; ++i) {
        const HttpAnswer answer = parseAnswer(received[std::size_t(i)].toStdString());
        ASSERT_TRUE(answer.status == 200) << i << answer.head;
        const double start = films->keyFrameAtOrBefore(i);
        EXPECT_NEAR(std::stod(answer.field("X-Stream-Start")), start, 0.0005) << i;
        const auto info = probe(answer.body, {"-show_entries", "format=duration"});
        EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), films->duration() - start, 0.15) << i;
    }
}

TEST_F(MediaStreamRoutesTest, StreamsPastTheBoundsGet503AndAViewerWhoTakesNothingForLongIsLetGo)
{
    // Two servers on the same films: three streams at most, two for one client. The first never
    // lets a paused viewer go while its bounds are checked, however long a busy machine takes to
    // ask; the second lets them go soon, and only that is checked on it.
    lumora::MediaToolSettings settings;
    settings.streamLimit = 3;
    settings.streamLimitPerClient = 2;
    settings.idleLimit = std::chrono::hours(1);
    lumora::WebPort patient;
    lumora::MediaStreamRoutes::addTo(patient, videos, settings);
    settings.idleLimit = 1500ms;
    lumora::WebPort hasty;
    lumora::MediaStreamRoutes::addTo(hasty, videos, settings);
    const quint16 patientPort = patient.open(QHostAddress::LocalHost, 0).value_or(0);
    const quint16 hastyPort = hasty.open(QHostAddress::LocalHost, 0).value_or(0);
    ASSERT_NE(patientPort, 0);
    ASSERT_NE(hastyPort, 0);
    // A viewer from `address` that reads the head of its stream and then nothing.
    const auto ask = [](quint16 port, const char* address, std::string& head) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->setReadBufferSize(qint64(64) * 1024);
        EXPECT_TRUE(socket->bind(QHostAddress(address)));
        socket->connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
        socket->write("GET /stream/Noise.mkv HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray received;
        EXPECT_TRUE(waitUntil([&] {
            received += socket->read(4096);
            return received.contains("\r\n\r\n");
        }));
        head = received.toStdString();
        return socket;
    };
    // A whole answer to one request from `from`.
    const auto answerTo = [](quint16 port, const char* from, const QByteArray& request) {
        QTcpSocket asking;
        EXPECT_TRUE(asking.bind(QHostAddress(from)));
        asking.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(waitUntil([&] { return asking.state() == QAbstractSocket::ConnectedState; }));
        asking.write(request + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray answer;
        waitUntil([&] {
            answer += asking.readAll();
            return asking.state() == QAbstractSocket::UnconnectedState;
        });
        return answer.toStdString();
    };
    struct Case {
        const char* from;
        int status;
    };
    const Case cases[] = {
        {"127.0.0.1", 200}, {"127.0.0.1", 200}, {"127.0.0.1", 503}, // two for one client
        {"127.0.0.2", 200}, {"127.0.0.3", 503}, // three in all
    };
    std::vector<std::unique_ptr<QTcpSocket>> viewers;
    for (const auto& c : cases) {
        std::string head;
        viewers.push_back(ask(patientPort, c.from, head));
        const HttpAnswer answer = parseAnswer(head);
        EXPECT_EQ(answer.status, c.status) << c.from << ": " << head;
        if (c.status == 503) {
            EXPECT_EQ(answer.field("Retry-After"), "5") << head;
            EXPECT_TRUE(answer.body.starts_with("The server is busy")) << head;
        }
    }
    EXPECT_EQ(ffmpegChildren().size(), 3u);
    // The player asks HEAD first: it learns there is no room before asking for the stream. A
    // subtitle conversion is an FFmpeg too, and counts with the streams.
    for (const char* from : {"127.0.0.1", "127.0.0.3"}) {
        for (const QByteArray request : {"HEAD /stream/Noise.mkv", "GET /subtitles/Film.mkv/file-0.vtt"}) {
            const std::string answer = answerTo(patientPort, from, request);
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 503")) << from << " " << request.toStdString() << ": " << answer;
        }
    }
    EXPECT_EQ(ffmpegChildren().size(), 3u);
    // A place is free again as soon as its viewer has gone.
    viewers[0]->abort();
    ASSERT_TRUE(waitUntil([] { return ffmpegChildren().size() == 2; }));
    std::string again;
    viewers.push_back(ask(patientPort, "127.0.0.1", again));
    EXPECT_EQ(parseAnswer(again).status, 200) << again;
    EXPECT_EQ(ffmpegChildren().size(), 3u);
    for (const auto& viewer : viewers) viewer->abort();
    viewers.clear();
    ASSERT_TRUE(waitUntil([] { return ffmpegChildren().empty(); }));

    // Paused players all: each stream ends once its viewer has taken nothing for the idle limit,
    // and what was sent can still be read to its end. Their places are free again.
    for (const char* from : {"127.0.0.1", "127.0.0.1", "127.0.0.2"}) {
        std::string head;
        viewers.push_back(ask(hastyPort, from, head));
        EXPECT_EQ(parseAnswer(head).status, 200) << from << ": " << head;
    }
    EXPECT_TRUE(waitUntil([] { return ffmpegChildren().empty(); }, 5s));
    for (std::size_t held = 0; held < viewers.size(); ++held) {
        EXPECT_TRUE(waitUntil([&] {
            viewers[held]->readAll();
            return viewers[held]->state() == QAbstractSocket::UnconnectedState;
        })) << held;
    }
    EXPECT_TRUE(answerTo(hastyPort, "127.0.0.1", "GET /subtitles/Film.mkv/file-0.vtt").starts_with("HTTP/1.1 200"));
}

TEST_F(MediaStreamRoutesTest, StoppingTheServerEndsItsStreams)
{
    std::string head;
    auto first = openStream("/stream/Noise.mkv", head);
    auto second = openStream("/stream/Noise.mkv?start=3", head);
    ASSERT_TRUE(waitUntil([] { return ffmpegChildren().size() == 2; }));
    const auto pids = ffmpegChildren();
    server.close();
    EXPECT_TRUE(waitUntil([&] { return processReaped(pids[0]) && processReaped(pids[1]); }, 2s));
    EXPECT_TRUE(waitUntil([&] {
        first->readAll();
        second->readAll();
        return first->state() == QAbstractSocket::UnconnectedState
               && second->state() == QAbstractSocket::UnconnectedState;
    }));
}

TEST_F(MediaStreamRoutesTest, HoweverAStreamEndsItsThreadEndsItsFfmpegIsReapedAndItsDescriptorsAreClosed)
{
    enum class Ending { fileSent, viewerLeavesWhileReading, viewerLeavesPaused, serverStops };
    // Whatever the first stream opens for good (the process's own helpers) is not counted.
    ASSERT_TRUE(get("/stream/Clip.mp4").status == 200);
    for (const Ending ending :
         {Ending::fileSent, Ending::viewerLeavesWhileReading, Ending::viewerLeavesPaused, Ending::serverStops}) {
        SCOPED_TRACE(int(ending));
        const std::size_t descriptors = openDescriptorCount();
        std::string head;
        // A film larger than the pipe and the socket buffers: FFmpeg and the thread are still at
        // work when they are looked for, however late that is.
        auto viewer = openStream("/stream/Noise.mkv", head);
        ASSERT_TRUE(parseAnswer(head).status == 200) << head;
        ASSERT_TRUE(waitUntil([] { return ffmpegChildren().size() == 1 && pumpThreads() == 1; }));
        const int pid = ffmpegChildren().front();
        QByteArray body;
        switch (ending) {
        case Ending::fileSent:
            ASSERT_TRUE(waitUntil([&] {
                body += viewer->readAll();
                return viewer->state() == QAbstractSocket::UnconnectedState;
            }));
            EXPECT_NE(body.indexOf("moof"), -1);
            break;
        case Ending::viewerLeavesWhileReading:
            ASSERT_TRUE(waitUntil([&] {
                body += viewer->readAll();
                return body.size() > qsizetype(2) * 1024 * 1024;
            }));
            viewer->abort();
            break;
        case Ending::viewerLeavesPaused:
            // The thread waits for the viewer's socket to drain, FFmpeg in its write.
            ASSERT_TRUE(waitUntil([pid] { return waitsInItsWrite(pid); }));
            viewer->abort();
            break;
        case Ending::serverStops: server.close(); break;
        }
        EXPECT_TRUE(waitUntil([pid] { return processReaped(pid); }, 2s));
        EXPECT_TRUE(waitUntil([] { return pumpThreads() == 0; }, 2s));
        viewer.reset();
        EXPECT_TRUE(waitUntil([&] { return openDescriptorCount() <= descriptors; }, 2s))
            << openDescriptorCount() << " open, " << descriptors << " before";
    }
}

// Another server on the same films, whose ffprobe is a stand-in that counts its runs.
class CountingServer {
public:
    CountingServer(lumora::ServedVideos& videos, lumora::MediaToolSettings settings = {})
    {
        QFile script(_folder.filePath("ffprobe"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho run >> '" + _folder.filePath("runs").toUtf8() + "'\nexec ffprobe \"$@\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        settings.ffprobe = script.fileName();
        lumora::MediaStreamRoutes::addTo(_server, videos, settings);
        _port = _server.open(QHostAddress::LocalHost, 0).value_or(0);
        EXPECT_NE(_port, 0);
    }
    ~CountingServer() { _server.close(); }
    CountingServer(const CountingServer&) = delete;
    CountingServer& operator=(const CountingServer&) = delete;

    HttpAnswer ask(const QByteArray& target, const QByteArray& method = "GET") const
    {
        return parseAnswer(rawExchange(_port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    }
    quint16 port() const { return _port; }
    qsizetype lookups() const
    {
        QFile file(_folder.filePath("runs"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    }

private:
    QTemporaryDir _folder;
    lumora::WebPort _server;
    quint16 _port = 0;
};

TEST_F(MediaStreamRoutesTest, ASubtitleTrackIsConvertedOncePerVersionOfItsFileHoweverManyAskAtOnce)
{
    QTemporaryDir folder;
    QFile script(folder.filePath("ffmpeg"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho run >> '" + folder.filePath("runs").toUtf8() + "'\nexec ffmpeg \"$@\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto conversions = [&folder] {
        QFile runs(folder.filePath("runs"));
        return runs.open(QIODevice::ReadOnly) ? runs.readAll().count('\n') : 0;
    };
    const QString film = films->path("Changing.mkv");
    QFile::remove(film);
    ASSERT_TRUE(QFile::copy(films->path("Film.mkv"), film));
    auto paths = films->videos();
    paths.push_back(film.toStdString());
    videos.setPaths(paths);
    const CountingServer server(videos, lumora::MediaToolSettings{.ffmpeg = script.fileName()});
    const std::string expected = get("/subtitles/Film.mkv/track-0.vtt").body;
    ASSERT_TRUE(expected.starts_with("WEBVTT"));

    // Six viewers at once: one ffprobe reads the film's tracks, one FFmpeg converts the track.
    std::vector<std::unique_ptr<QTcpSocket>> viewers;
    std::vector<QByteArray> received(6);
    for (int i = 0; i < 6; ++i) {
        viewers.push_back(std::make_unique<QTcpSocket>());
        viewers.back()->connectToHost(QHostAddress::LocalHost, server.port());
        viewers.back()->write("GET /subtitles/Changing.mkv/track-0.vtt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    ASSERT_TRUE(waitUntil([&] {
        bool all = true;
        for (std::size_t i = 0; i < viewers.size(); ++i) {
            received[i] += viewers[i]->readAll();
            all = all && viewers[i]->state() == QAbstractSocket::UnconnectedState;
        }
        return all;
    }));
    for (const QByteArray& answer : received) EXPECT_EQ(parseAnswer(answer.toStdString()).body, expected);
    EXPECT_EQ(server.lookups(), 1);
    EXPECT_EQ(conversions(), 1);

    // Later viewers get the kept track, until the film changes.
    EXPECT_EQ(server.ask("/subtitles/Changing.mkv/track-0.vtt?start=2").body,
              server.ask("/subtitles/Film.mkv/track-0.vtt?start=2").body);
    EXPECT_EQ(conversions(), 2);
    EXPECT_EQ(server.ask("/subtitles/Changing.mkv/track-0.vtt").body, expected);
    EXPECT_EQ(conversions(), 2);
    QFile changed(film);
    ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
    ASSERT_TRUE(changed.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    changed.close();
    EXPECT_EQ(server.ask("/subtitles/Changing.mkv/track-0.vtt").body, expected);
    EXPECT_EQ(conversions(), 3);
}

// The player's way to a point: where does a stream from it begin (HEAD), then the stream from
// there. Checks both against the film's own key frames and what the stream holds.
void seek(const CountingServer& server, const Films& films, const QByteArray& file, double point)
{
    const std::string name = file.toStdString() + " at " + std::to_string(point);
    const HttpAnswer where = server.ask("/stream/" + file + "?start=" + QByteArray::number(point), "HEAD");
    ASSERT_TRUE(where.status == 200) << name << where.head;
    const std::string keyFrame = where.field("X-Stream-Start");
    EXPECT_NEAR(std::stod(keyFrame), films.keyFrameAtOrBefore(point), 0.0005) << name;
    const HttpAnswer answer = server.ask("/stream/" + file + "?start=" + QByteArray::fromStdString(keyFrame));
    ASSERT_TRUE(answer.status == 200) << name << answer.head;
    EXPECT_EQ(answer.field("X-Stream-Start"), keyFrame) << name;
    const auto info = probe(answer.body, {"-show_entries", "format=duration"});
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), films.duration() - std::stod(keyFrame), 0.15)
        << name;
}

TEST_F(MediaStreamRoutesTest, ASeekToANewPointOfAKnownFileAsksTheMediaHelperNotFfprobe)
{
    const CountingServer server(videos);
    // Nothing is known of the film yet: ffprobe reads its streams and the key frames near 5.5 s.
    seek(server, *films, "Film.mkv", 5.5);
    EXPECT_EQ(server.lookups(), 1);
    struct Case {
        double point;
        const char* why;
    };
    // Points the first listing runs past, then points never asked before, either side of it, on a
    // key frame and just before one: the helper finds them all in the film's index.
    const Case cases[] = {{5.9, "listed"},
                          {8.5, "after"},
                          {0.5, "before"},
                          {3.0, "on a key frame"},
                          {films->keyFrameAtOrBefore(7.5) - 0.01, "just before a key frame"},
                          {9.99, "the last"}};
    for (const auto& c : cases) seek(server, *films, "Film.mkv", c.point);
    EXPECT_EQ(server.lookups(), 1);
    // Past the end is refused by what is known of the film's length.
    EXPECT_TRUE(server.ask("/stream/Film.mkv?start=12", "HEAD").status == 400);
    EXPECT_EQ(server.lookups(), 1);
}

TEST_F(MediaStreamRoutesTest, WhenTheMediaHelperCannotTellFfprobeFindsTheKeyFrame)
{
    QTemporaryDir folder;
    const auto standIn = [&folder](const QString& name, const QByteArray& body) {
        QFile script(folder.filePath(name));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + body);
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return script.fileName();
    };
    // MPEG-TS has no index: the real helper says it does not know.
    const QString unindexed = films->path("Film.ts");
    if (!QFile::exists(unindexed))
        makeWithFfmpeg({"-i", films->path("Film.mkv"), "-map", "0:v", "-map", "0:a:1", "-c", "copy", "-muxdelay", "0",
                        "-muxpreload", "0", unindexed});
    auto paths = films->videos();
    paths.push_back(unindexed.toStdString());
    videos.setPaths(paths);
    struct Case {
        const char* why;
        QString helper;
        QByteArray file;
    };
    const Case cases[] = {
        {"missing", folder.filePath("missing"), "Film.mkv"},
        {"ends at once", standIn("ends", "exit 1\n"), "Film.mkv"},
        {"ends on its first request", standIn("dies", "echo '{\"ready\":true}'\nread line\nexit 3\n"), "Film.mkv"},
        {"answers nonsense",
         standIn("nonsense", "echo '{\"ready\":true}'\nwhile read line; do echo '{\"path\":1}'; done\n"), "Film.mkv"},
        {"hangs", standIn("hangs", "echo '{\"ready\":true}'\nexec sleep 60\n"), "Film.mkv"},
        {"no index", QString(), "Film.ts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const CountingServer server(videos, lumora::MediaToolSettings{.mediaHelper = c.helper});
        ASSERT_TRUE(server.ask("/stream/" + c.file, "HEAD").status == 200);
        ASSERT_EQ(server.lookups(), 1);
        for (const double point : {8.5, 3.5}) {
            const QByteArray target = "/stream/" + c.file + "?start=" + QByteArray::number(point);
            const HttpAnswer where = server.ask(target, "HEAD");
            ASSERT_TRUE(where.status == 200) << where.head;
            // ffprobe's answer for the Matroska film is its key frame; for MPEG-TS, whatever
            // ffprobe lands on when asked alone (the fixture's server, which knows nothing yet).
            if (c.file == "Film.ts")
                EXPECT_EQ(where.field("X-Stream-Start"), get(target, "HEAD").field("X-Stream-Start")) << point;
            else
                EXPECT_NEAR(std::stod(where.field("X-Stream-Start")), films->keyFrameAtOrBefore(point), 0.0005)
                    << point;
        }
        EXPECT_EQ(server.lookups(), 3);
    }
}

TEST_F(MediaStreamRoutesTest, SubtitlesAreListedAndServedAsWebVttShiftedToTheStreamsStart)
{
    const HttpAnswer list = get("/subtitles/Film.mkv");
    ASSERT_TRUE(list.status == 200) << list.head;
    EXPECT_EQ(list.field("Content-Type"), "application/json");
    EXPECT_EQ(
        list.body,
        R"({"tracks":[)"
        R"({"id":"file-0","label":"English","language":"en","source":"file","text":true,"url":"/subtitles/Film.mkv/file-0.vtt"},)"
        R"({"id":"file-1","label":"English","language":"eng","source":"file","text":true,"url":"/subtitles/Film.mkv/file-1.vtt"},)"
        R"({"id":"track-0","label":"English subs","language":"eng","source":"embedded","text":true,"url":"/subtitles/Film.mkv/track-0.vtt"}]})");
    // A file FFmpeg cannot read still lists nothing, rather than failing.
    EXPECT_EQ(get("/subtitles/Broken.mkv").body, R"({"tracks":[]})");
    // A film in a sub-folder is named by its relative path, '/' kept between its segments.
    EXPECT_EQ(get("/subtitles/Shows/Season%201/E01%20%231.mp4").body,
              R"({"tracks":[{"id":"file-0","label":"E01 #1.srt","source":"file","text":true,)"
              R"("url":"/subtitles/Shows/Season%201/E01%20%231.mp4/file-0.vtt"}]})");

    struct Case {
        QByteArray target;
        std::string expected;
    };
    using lumora::WebVttText;
    const double offset = films->subtitleOffset();
    const Case cases[] = {
        {"/subtitles/Film.mkv/file-0.vtt",
         "WEBVTT\n\n00:01.000 --> 00:03.000\nHello there\n\n00:06.500 --> 00:08.000\nSecond cue\n"},
        {"/subtitles/Shows/Season%201/E01%20%231.mp4/file-0.vtt",
         "WEBVTT\n\n00:01.000 --> 00:03.000\nHello there\n\n00:06.500 --> 00:08.000\nSecond cue\n"},
        {"/subtitles/Film.mkv/track-0.vtt?start=2",
         "WEBVTT\n\n00:00:00.000 --> " + WebVttText::formatTime(1 + offset).toStdString() + "\nHello there\n\n"
             + WebVttText::formatTime(4.5 + offset).toStdString() + " --> "
             + WebVttText::formatTime(6 + offset).toStdString() + "\nSecond cue\n\n"},
        {"/subtitles/Film.mkv/file-1.vtt", "WEBVTT\n\n00:00.500 --> 00:02.000\nFrom the VTT file\n"},
        {"/subtitles/Clip.mp4/file-0.vtt?start=5.006", "WEBVTT\n\n00:00:01.494 --> 00:00:02.994\nSecond cue\n\n"},
    };
    for (const auto& c : cases) {
        const HttpAnswer answer = get(c.target);
        ASSERT_TRUE(answer.status == 200) << c.target.toStdString() << answer.head << answer.body;
        EXPECT_EQ(answer.field("Content-Type"), "text/vtt; charset=utf-8");
        EXPECT_EQ(answer.body, c.expected) << c.target.toStdString();
    }
}

// A plain blocking connection on loopback, outside Qt, for clients on threads of their own.
int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until the server closes, or until `limit` is over.
void readToEnd(int fd, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    char buffer[16384];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd readable{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, int(left.count())) <= 0) return;
        if (::read(fd, buffer, sizeof buffer) <= 0) return;
    }
}

// What the page's answers took while 200 viewers asked for `target`, hung up after two seconds
// and asked again, for `length`; the page was asked every `pause` meanwhile.
struct Flood {
    std::vector<std::chrono::milliseconds> pages;
    std::size_t mostChildren = 0;

    std::chrono::milliseconds longest() const
    {
        return pages.empty() ? std::chrono::milliseconds::max() : *std::max_element(pages.begin(), pages.end());
    }
};

Flood flood(quint16 port, const std::string& target, std::chrono::milliseconds length, std::chrono::milliseconds pause)
{
    using Clock = std::chrono::steady_clock;
    const auto floodEnd = Clock::now() + length;
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<std::thread> clients;
    clients.reserve(200);
    for (int i = 0; i < 200; ++i)
        clients.emplace_back([port, floodEnd, &request] {
            while (Clock::now() < floodEnd) {
                const int fd = connectTo(port);
                if (fd < 0) continue;
                if (::write(fd, request.data(), request.size()) > 0) readToEnd(fd, 2s);
                ::close(fd);
            }
        });
    Flood result;
    std::atomic<bool> pageDone = false;
    std::thread page([&] {
        while (Clock::now() < floodEnd) {
            const auto asked = Clock::now();
            const int fd = connectTo(port);
            if (fd >= 0) {
                const char get[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
                // The answer is waited for as long as a stalled server could take: its time is what
                // is measured.
                if (::write(fd, get, sizeof get - 1) > 0) readToEnd(fd, scaled(60s));
                ::close(fd);
            }
            result.pages.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked));
            std::this_thread::sleep_for(pause);
        }
        pageDone = true;
    });
    while (!pageDone) {
        result.mostChildren = std::max(result.mostChildren, ffmpegChildren().size() + ffmpegChildren("ffprobe").size());
        spin(10ms);
    }
    page.join();
    for (auto& client : clients) client.join();
    return result;
}

TEST_F(MediaStreamRoutesTest, AFloodOfViewersWhoHangUpOnASubtitleTrackLeavesThePageAnsweredAtOnce)
{
    // A film large enough that converting its subtitle track takes a while: the noise film over
    // and over, with the cues of the subtitle file.
    const QString film = films->path("Long.mkv");
    if (!QFile::exists(film))
        makeWithFfmpeg({"-stream_loop", "7", "-i", films->path("Noise.mkv"), "-i", films->path("cues.srt"), "-map", "0",
                        "-map", "1", "-c", "copy", "-c:s", "srt", film});
    auto paths = films->videos();
    paths.push_back(film.toStdString());
    videos.setPaths(paths);
    const auto pause = 200ms;

    // What this machine takes to answer the page under such a flood with no child at work: the
    // flood asks for a track converted already, which the server answers from what it keeps.
    ASSERT_EQ(get("/subtitles/Film.mkv/track-0.vtt").status, 200);
    const Flood reference = flood(webPort, "/subtitles/Film.mkv/track-0.vtt", 5s, pause);
    EXPECT_EQ(reference.mostChildren, 0u);
    // A page may take several times that: this flood's viewers hang up and come back all at once,
    // and a loaded machine scatters.
    auto bound = std::max(8 * reference.longest(), 100ms);

    // The same flood on a track not converted yet, on a server whose FFmpeg takes half as long
    // again as that bound before it starts: an event loop that waited for the conversion or its
    // reaping would keep a page waiting longer than the bound on any machine.
    const auto hold = std::max(3 * bound / 2, 1000ms);
    QTemporaryDir folder;
    QFile script(folder.filePath("ffmpeg"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nsleep " + QByteArray::number(double(hold.count()) / 1000.0, 'f', 3)
                 + "\nexec ffmpeg \"$@\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    lumora::WebPort slow;
    lumora::MediaStreamRoutes::addTo(slow, videos, lumora::MediaToolSettings{.ffmpeg = script.fileName()});
    const quint16 slowPort = slow.open(QHostAddress::LocalHost, 0).value_or(0);
    ASSERT_NE(slowPort, 0);
    // One ffprobe reads the film's tracks and one FFmpeg converts the track, both read and reaped
    // on the event loop, which goes on answering the page meanwhile. The flood goes on after the
    // conversion, while viewers get the kept track.
    const auto length = std::max(10000ms, hold + 5000ms);
    const Flood converting = flood(slowPort, "/subtitles/Long.mkv/track-0.vtt", length, pause);
    // The machine's load may have grown meanwhile: the reference is taken again, and the larger
    // one counts.
    const Flood after = flood(webPort, "/subtitles/Film.mkv/track-0.vtt", 5s, pause);
    bound = std::max(bound, 8 * after.longest());
    std::cout << "reference: longest page " << reference.longest().count() << " ms of " << reference.pages.size()
              << ", after: " << after.longest().count() << " ms of " << after.pages.size()
              << "; converting (FFmpeg held " << hold.count() << " ms): longest page " << converting.longest().count()
              << " ms of " << converting.pages.size() << ", children at most " << converting.mostChildren << "\n";
    EXPECT_LT(converting.longest(), bound);
    // Every page waits `pause` after its answer: when each answer is within the bound, this many
    // fit into the flood at least.
    EXPECT_GE(converting.pages.size(), std::size_t(length / (pause + bound)));
    // One ffprobe for the film's tracks, one FFmpeg for the track, whoever asks.
    EXPECT_LE(converting.mostChildren, 2u);
    // Every child is reaped once the flood is over.
    EXPECT_TRUE(waitUntil([] { return ffmpegChildren().empty() && ffmpegChildren("ffprobe").empty(); }, 70s));
}

// The names of the files opened in the watched folders since the last call ("" for a folder).
class OpenWatch {
public:
    explicit OpenWatch(const QStringList& folders) : _fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const QString& folder : folders) {
            const int watch = ::inotify_add_watch(_fd, QFile::encodeName(folder).constData(), IN_OPEN);
            EXPECT_GE(watch, 0);
            _folders[watch] = folder;
        }
    }
    ~OpenWatch() { ::close(_fd); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    QStringList opened()
    {
        QStringList names;
        alignas(inotify_event) char buffer[8192];
        ssize_t got;
        while ((got = ::read(_fd, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
                names << _folders[event->wd] + "/" + name;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    int _fd;
    std::map<int, QString> _folders;
};

TEST_F(MediaStreamRoutesTest, AFileThatNamesOtherFilesIsRefusedWithNothingButItselfRead)
{
    QTemporaryDir outside;
    const QString secret = outside.filePath("secret.ts");
    makeWithFfmpeg({"-i", films->path("Clip.mp4"), "-c", "copy", "-f", "mpegts", secret});
    makeWithFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=1:duration=1", "-frames:v", "1", "-c:v", "png",
                    "-f", "image2", outside.filePath("frame.png")});
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    struct Case {
        QString name;
        QByteArray target;
    };
    // A playlist and a concatenation list naming a film outside the folder by its absolute path,
    // and an image sequence (".mng" is a video extension) whose pattern names the files beside it.
    const Case cases[] = {{"hlsfile.mp4", "hlsfile.mp4"}, {"concat.mkv", "concat.mkv"}, {"shot%d.mng", "shot%25d.mng"}};
    write(films->path("hlsfile.mp4"),
          "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\n" + secret.toUtf8() + "\n#EXT-X-ENDLIST\n");
    write(films->path("concat.mkv"), "ffconcat version 1.0\nfile '" + secret.toUtf8() + "'\n");
    for (const char* frame : {"shot%d.mng", "shot1.mng", "shot2.mng"})
        ASSERT_TRUE(QFile::copy(outside.filePath("frame.png"), films->path(frame)));
    auto paths = films->videos();
    for (const auto& c : cases) paths.push_back(films->path(c.name).toStdString());
    videos.setPaths(paths);

    OpenWatch watch({outside.path(), QFileInfo(films->path("Film.mkv")).absolutePath()});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const HttpAnswer stream = get("/stream/" + c.target);
        EXPECT_TRUE(stream.status == 422) << stream.head << stream.body;
        EXPECT_EQ(get("/subtitles/" + c.target).body, R"({"tracks":[]})");
        // The folder itself is listed for subtitle files; of files, only the one asked for is opened.
        const QString itself = films->path(c.name);
        for (const QString& opened : watch.opened())
            EXPECT_TRUE(opened == itself || opened.endsWith('/')) << opened.toStdString();
    }
}

} // namespace
