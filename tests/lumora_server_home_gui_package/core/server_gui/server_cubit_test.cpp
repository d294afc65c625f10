// The server controller with its real services: the listing of a real folder, the SQLite store,
// the WebSocket server, the announcement (embedded mDNS stack) and the real proxy program.
// Runs inside a private network namespace pair; only the folder chooser is scripted.

#include <algorithm>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>
#include <gtest/gtest.h>

#include "core/server_gui/server_cubit.hpp"
#include "hive/hive_manager.hpp"
#include "lumora_test/event_loop.hpp"
#include "services/file_service/file_service.hpp"
#include "services/network_discovery/network_discovery.hpp"
#include "services/scripts/script_service.hpp"
#include "services/storages/profile_storage/server_state_storage.hpp"
#include "services/video/video_server.hpp"
#include "services/web_player/web_player.hpp"
#include "services/web_socket_server/web_socket_server.hpp"
#include "web_port/web_port.hpp"

using namespace lumora;
using namespace std::chrono_literals;

namespace {

// Answers each folder request with the next scripted choice; nothing means "cancelled".
class ScriptedChooser : public FolderChooser {
public:
    std::deque<std::optional<std::string>> answers;
    // Each call uses up one answer. An empty queue and a nullopt answer both read as a cancelled
    // choice.
    QCoro::Task<std::optional<std::string>> chooseFolder() override
    {
        std::optional<std::string> answer;
        if (!answers.empty()) answer = answers.front();
        if (!answers.empty()) answers.pop_front();
        co_return answer;
    }
};

void writeFile(const QString& path, const std::string& content)
{
    // Binary mode truncates earlier content, so writing a file again sets its size to the new
    // content's length.
    std::ofstream(path.toStdString(), std::ios::binary) << content;
}

class ServerCubitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lumora_test::run(HiveManager::initDB());
        storage = std::make_shared<ServerStateStorage>();
        // first gets two video names and a text file; a.mp4's sixteen distinct bytes let range
        // requests check exact offsets. second's name holds a space.
        first = makeFolder("first", {{"a.mp4", "0123456789abcdef"}, {"b.MKV", "mkv"}, {"notes.txt", "text"}});
        second = makeFolder("second folder", {{"c.webm", "webm-bytes"}});
    }

    std::string makeFolder(const QString& name, const std::vector<std::pair<QString, std::string>>& files)
    {
        const QString path = root.filePath(name);
        QDir().mkpath(path);
        for (const auto& [file, content] : files) writeFile(path + "/" + file, content);
        // Every folder gets a subfolder named like a video. The listing offers it by its name, and
        // a file written inside it is not listed.
        QDir().mkpath(path + "/clips.mov");
        return path.toStdString();
    }

    static std::shared_ptr<lumora::WebPort> webPortWithPage()
    {
        auto port = std::make_shared<lumora::WebPort>();
        // The player page is the port's fallback route; the web player test fetches it at "/".
        port->setFallbackRoute(std::make_shared<lumora::WebPlayer>());
        return port;
    }

    std::unique_ptr<ServerCubit> makeCubit(std::optional<FolderWatcher::Settings> watching = FolderWatcher::Settings{},
                                           std::unique_ptr<VideoServer> videoServer = std::make_unique<VideoServer>())
    {
        // Each cubit gets fresh services but shares the fixture's storage and chooser, so a later
        // cubit reads what an earlier one stored.
        auto cubit = std::make_unique<ServerCubit>(
            std::make_unique<FileService>(chooser, std::move(watching)), NetworkDiscovery::forThisServer(),
            std::make_unique<WebSocketServer>(), std::move(videoServer), storage, webPortWithPage());
        // Every published state is appended to states; tests clear it to count the states one step
        // causes.
        cubit->listen([this](const ServerState& state) { states.push_back(state); });
        return cubit;
    }

    std::optional<ServerStateStoreModel> stored() { return lumora_test::run(storage->getState()); }

    // What the store holds once it holds `expected`, or when the bound has passed: the controller
    // issues its writes without waiting for them.
    std::optional<ServerStateStoreModel> storedAs(const std::optional<ServerStateStoreModel>& expected)
    {
        // Polls the store until it equals expected or waitUntil's bound passes, then returns what
        // was last read, so a mismatch shows the stored value.
        std::optional<ServerStateStoreModel> held;
        lumora_test::waitUntil([&] {
            held = stored();
            return held == expected;
        });
        return held;
    }

    void store(bool launched, std::optional<std::string> folder)
    {
        lumora_test::run(storage->saveState(ServerStateStoreModel(launched, std::move(folder))));
    }

    // With other given, this waits for a link that differs from it, which is how a relaunched
    // proxy is told apart from the old one; the wait lasts up to 20 s.
    static bool waitForLink(ServerCubit& cubit, const std::optional<std::string>& other = std::nullopt)
    {
        return lumora_test::waitUntil(
            [&] { return cubit.state().linkToVideo() && cubit.state().linkToVideo() != other; }, 20s);
    }

    static std::vector<std::string> names(const ServerState& state)
    {
        std::vector<std::string> names;
        if (state.videoFiles())
            for (const auto& video : *state.videoFiles()) names.push_back(video.name());
        std::sort(names.begin(), names.end()); // the listing keeps the file system's order
        return names;
    }

    QTemporaryDir root;
    std::shared_ptr<ScriptedChooser> chooser = std::make_shared<ScriptedChooser>();
    std::shared_ptr<ServerStateStorage> storage;
    std::string first, second;
    std::vector<ServerState> states;
    // Any error reported through this callback fails the test.
    const ServerCubit::ErrorCallback noError = [](const std::string& text) { ADD_FAILURE() << text; };
};

// Fetches `link` + `file` with a Range header, once; yields status and body. The link is published
// only once the proxy listens, so a client never needs to try again.
std::pair<int, QByteArray> fetchRange(const std::string& link, const QString& file, const QByteArray& range)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QString::fromStdString(link) + file));
    request.setRawHeader("Range", range);
    // One request, awaited for up to 10 s; status and body are read whether or not it finished.
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    lumora_test::waitUntil([&] { return reply->isFinished(); }, 10s);
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

} // namespace

TEST_F(ServerCubitTest, NothingStoredOnlyLoads)
{
    auto cubit = makeCubit();
    lumora_test::run(cubit->init(noError));
    lumora_test::spin(50ms);
    // Exactly one state is published, with status loaded and no folder or server.
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].status(), StateStatus::loaded);
    EXPECT_FALSE(cubit->state().currentDirectory());
    EXPECT_FALSE(cubit->state().serverRunning());
    lumora_test::spin(50ms); // a write, were one issued, is not awaited
    EXPECT_FALSE(stored());
}

TEST_F(ServerCubitTest, StoredFolderIsListedAndDescribedAndResumesOnlyWhenLaunched)
{
    // Each pass stores first, then builds a new cubit on the same storage, so init reads the
    // stored pair.
    for (bool launched : {false, true}) {
        store(launched, first);
        auto cubit = makeCubit();
        lumora_test::run(cubit->init(noError));
        const auto& state = cubit->state();
        EXPECT_EQ(state.currentDirectory(), first);
        EXPECT_EQ(names(state), (std::vector<std::string>{"a.mp4", "b.MKV", "clips.mov"})) << "names decide, not kinds";
        EXPECT_EQ(state.serverRunning(), launched);
        // The cubit writes back the pair it loaded.
        EXPECT_EQ(storedAs(ServerStateStoreModel(launched, first)), ServerStateStoreModel(launched, first));
        if (launched) {
            ASSERT_TRUE(waitForLink(*cubit));
            // Bytes 4 to 7 of "0123456789abcdef" are "4567", and 206 is the status of a partial
            // answer.
            EXPECT_EQ(fetchRange(*cubit->state().linkToVideo(), "a.mp4", "bytes=4-7"),
                      std::make_pair(206, QByteArray("4567")));
        } else {
            lumora_test::spin(300ms);
            EXPECT_FALSE(state.linkToVideo()) << "no video server before the first start";
        }
        lumora_test::run(cubit->stop());
    }
}

TEST_F(ServerCubitTest, StartWithoutFolderIsRefusedAndStillRewritesTheStore)
{
    auto cubit = makeCubit();
    std::vector<std::string> errors;
    lumora_test::run(cubit->start([&](const std::string& text) { errors.push_back(text); }));
    lumora_test::spin(50ms);
    // The refusal publishes no state, yet the store is still rewritten as not launched with no
    // folder.
    EXPECT_EQ(errors, std::vector<std::string>{"Please select a video directory before starting the server."});
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(storedAs(ServerStateStoreModel(false, std::nullopt)), ServerStateStoreModel(false, std::nullopt));
}

TEST_F(ServerCubitTest, CancelledPickerKeepsTheFolderRewritesTheStoreAndDescribesAgain)
{
    auto cubit = makeCubit();
    // Passing a folder sets it directly without the chooser; clearing states drops the states from
    // this first pick.
    lumora_test::run(cubit->pickVideoDirectory(first));
    const auto files = cubit->state().files();
    states.clear();
    chooser->answers = {std::nullopt};
    lumora_test::run(cubit->pickVideoDirectory());
    lumora_test::spin(50ms);
    EXPECT_EQ(cubit->state().currentDirectory(), first);
    EXPECT_EQ(cubit->state().files(), files);
    std::vector<bool> recognizing;
    for (const auto& state : states) recognizing.push_back(state.recognizeFiles());
    // A cancelled pick keeps the folder but still refreshes and describes its files again, giving
    // four states.
    EXPECT_EQ(recognizing, (std::vector<bool>{false, false, true, false})) << "refresh, loaded, describing, described";
    EXPECT_EQ(storedAs(ServerStateStoreModel(false, first)), ServerStateStoreModel(false, first));
}

TEST_F(ServerCubitTest, NewFolderWhileRunningAndAfterStopRelaunchesTheProxyUnderTheSameIdentifier)
{
    auto cubit = makeCubit();
    chooser->answers = {first};
    lumora_test::run(cubit->pickVideoDirectory());
    lumora_test::run(cubit->start(noError));
    ASSERT_TRUE(waitForLink(*cubit));
    const std::string firstLink = *cubit->state().linkToVideo();
    const std::string identifier = firstLink.substr(firstLink.find('/', 7));

    // Picking another folder while serving relaunches the proxy on a new link under the same
    // identifier.
    lumora_test::run(cubit->pickVideoDirectory(second));
    ASSERT_TRUE(waitForLink(*cubit, firstLink));
    const std::string secondLink = *cubit->state().linkToVideo();
    EXPECT_NE(secondLink, firstLink);
    EXPECT_EQ(secondLink.substr(secondLink.find('/', 7)), identifier);
    EXPECT_EQ(fetchRange(secondLink, "c.webm", "bytes=0-3").second, QByteArray("webm"));
    // Only the second folder's files remain listed: c.webm and the clips.mov subfolder.
    EXPECT_EQ(names(cubit->state()), (std::vector<std::string>{"c.webm", "clips.mov"}));

    lumora_test::run(cubit->stop());
    EXPECT_FALSE(cubit->state().serverRunning());
    EXPECT_EQ(storedAs(ServerStateStoreModel(false, second)), ServerStateStoreModel(false, second));
    // Even with serving stopped, a new folder relaunches the proxy and publishes a new link.
    lumora_test::run(cubit->pickVideoDirectory(first));
    ASSERT_TRUE(waitForLink(*cubit, secondLink)) << "the announcement keeps its last registration";
    EXPECT_EQ(cubit->state().linkToVideo()->substr(secondLink.find('/', 7)), identifier);
    EXPECT_FALSE(cubit->state().serverRunning());
}

TEST_F(ServerCubitTest, ClientAskingBeforeTheLinkExistsGetsItsRoomOnceTheProxyIsUp)
{
    auto cubit = makeCubit();
    lumora_test::run(cubit->pickVideoDirectory(first));
    QWebSocket client;
    std::vector<QString> received;
    QObject::connect(&client, &QWebSocket::textMessageReceived, [&](const QString& text) { received.push_back(text); });
    bool asked = false;
    // This listener is added after makeCubit's, so it sees every state too. asked makes sure the
    // socket is opened only once.
    cubit->listen([&](const ServerState& state) {
        // Ask as soon as the server runs, before the proxy has reported its link.
        if (state.serverRunning() && !state.linkToVideo() && !asked) {
            asked = true;
            client.open(
                QUrl(QStringLiteral("ws://%1:%2/").arg(cubit->serverAddress()->text()).arg(*cubit->serverPort())));
        }
    });
    QObject::connect(&client, &QWebSocket::connected, [&] {
        client.sendTextMessage(QStringLiteral(R"({"action":"createRoom","data":{"room_name":"Sofa"}})"));
    });
    // The start task is kept, not run, so the event loop spun by waitUntil drives it while the
    // client connects.
    auto starting = cubit->start(noError);
    ASSERT_TRUE(lumora_test::waitUntil([&] { return !received.empty(); }, 20s));
    EXPECT_TRUE(asked);
    const auto reply = Json::parse(received.front().toStdString());
    EXPECT_EQ(reply["action"], "createRoom");
    EXPECT_EQ(reply["data"]["room_name"], "Sofa");
    // The room reply carries the link published by then, so the room is answered only once the
    // proxy is up.
    EXPECT_EQ(reply["data"]["link_to_videos"], *cubit->state().linkToVideo());
    // The room lists three entries: a.mp4, b.MKV and the clips.mov subfolder.
    EXPECT_EQ(reply["data"]["video_files"].size(), 3u);
    // The first ranged request on the link the room gave works at once.
    EXPECT_EQ(fetchRange(reply["data"]["link_to_videos"].get<std::string>(), "a.mp4", "bytes=0-3"),
              std::make_pair(206, QByteArray("0123")));
    // The connection counts as one client module, and closing it removes that module.
    ASSERT_TRUE(lumora_test::waitUntil([&] { return cubit->state().clientModules().size() == 1; }));
    client.close();
    ASSERT_TRUE(lumora_test::waitUntil([&] { return cubit->state().clientModules().empty(); }));
    EXPECT_TRUE(cubit->state().uniqueKey()) << "a disconnect sets a fresh key";
    lumora_test::run(cubit->stop());
}

TEST_F(ServerCubitTest, WebPlayerAddressComesWithTheRunningServerAndGoesWithStop)
{
    struct Case {
        const char* name;
        bool preferredTaken;
    };
    // In the second pass another listener holds the preferred port, so the cubit must take the
    // next one.
    for (const Case c : {Case{"preferred port free", false}, Case{"preferred port taken", true}}) {
        auto cubit = makeCubit();
        cubit->setPreferredWebPort(8470);
        lumora_test::run(cubit->pickVideoDirectory(first));
        // Someone else holds the preferred port on every address.
        QTcpServer holder;
        if (c.preferredTaken) {
            // holder keeps listening until the end of the pass.
            ASSERT_TRUE(holder.listen(QHostAddress::AnyIPv4, 8470)) << c.name;
        }
        states.clear();
        lumora_test::run(cubit->start(noError));
        // The first state with the running flag must already carry the address.
        const auto running =
            std::find_if(states.begin(), states.end(), [](const auto& s) { return s.serverRunning(); });
        ASSERT_NE(running, states.end()) << c.name;
        const std::string expected =
            "http://" + cubit->serverAddress()->text().toStdString() + ":" + (c.preferredTaken ? "8471" : "8470") + "/";
        EXPECT_EQ(running->webPlayerUrl(), expected) << c.name << ": published with the running flag";

        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> page(network.get(QNetworkRequest(QUrl(QString::fromStdString(expected)))));
        ASSERT_TRUE(lumora_test::waitUntil([&] { return page->isFinished(); }, 10s)) << c.name;
        EXPECT_EQ(page->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200) << c.name;
        EXPECT_TRUE(page->header(QNetworkRequest::ContentTypeHeader).toString().startsWith("text/html")) << c.name;

        lumora_test::run(cubit->stop());
        // Stopping clears the address along with the running flag.
        EXPECT_FALSE(cubit->state().webPlayerUrl().has_value()) << c.name;
    }
}

namespace {

namespace fs = std::filesystem;

// The library as the controller publishes it after a change: files and descriptions in one state,
// no describing flag, the folder there.
void expectWholeList(const ServerState& state, const std::string& what)
{
    // Files and descriptions must come in the same state, with equal counts, so a client never
    // sees one without the other.
    ASSERT_NE(state.videoFiles(), nullptr) << what;
    EXPECT_EQ(state.files().size(), state.videoFiles()->size()) << what;
    EXPECT_FALSE(state.recognizeFiles()) << what;
    EXPECT_TRUE(state.folderAvailable()) << what;
}

// A client app: opens a connection, creates a room and yields the names of the room's videos.
class RoomClient {
public:
    explicit RoomClient(const ServerCubit& cubit)
    {
        QObject::connect(&_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            // Pings are dropped, so received holds only replies to the room request.
            if (!text.contains(QStringLiteral("\"type\":\"ping\""))) received.push_back(text);
        });
        QObject::connect(&_socket, &QWebSocket::connected, [this] {
            _socket.sendTextMessage(QStringLiteral(R"({"action":"createRoom","data":{"room_name":"Sofa"}})"));
        });
        // The socket opens at once; the room request goes out when it connects.
        _socket.open(QUrl(QStringLiteral("ws://%1:%2/").arg(cubit.serverAddress()->text()).arg(*cubit.serverPort())));
    }

    std::optional<std::vector<std::string>> roomVideos()
    {
        // Gives nullopt if no reply comes within 20 s. Only the first message is read, and names
        // are taken from the file name of each path, sorted.
        if (!lumora_test::waitUntil([&] { return !received.empty(); }, 20s)) return std::nullopt;
        std::vector<std::string> names;
        const Json room = Json::parse(received.front().toStdString());
        for (const auto& video : room["data"]["video_files"])
            names.push_back(fs::path(video["path"].get<std::string>()).filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<QString> received;

private:
    QWebSocket _socket;
};

} // namespace

TEST_F(ServerCubitTest, TheListFollowsTheFolderWithOneStatePerChangeServingOrNot)
{
    // The same steps run with and without serving, in folders of their own.
    for (const bool serving : {false, true}) {
        const std::string what = serving ? "serving" : "not serving";
        const fs::path folder = makeFolder(serving ? "serving" : "idle", {{"a.mp4", "0123"}, {"b.MKV", "mkv"}});
        auto cubit = makeCubit();
        lumora_test::run(cubit->pickVideoDirectory(folder.string()));
        if (serving) {
            lumora_test::run(cubit->start(noError));
            ASSERT_TRUE(waitForLink(*cubit)) << "nothing else is published meanwhile";
        }
        // Lets the states from starting settle before the first step clears states.
        lumora_test::spin(300ms);
        struct Step {
            const char* what;
            std::function<void()> act;
            std::vector<std::string> names; // empty: the list stays as it is
        };
        // The steps run in order, each on the folder the previous one left: new.mp4 is added, then
        // renamed, then a.mp4 removed.
        const Step steps[] = {
            {"video added",
             [&] { writeFile(QString::fromStdString((folder / "new.mp4").string()), "new"); },
             {"a.mp4", "b.MKV", "clips.mov", "new.mp4"}},
            {"video renamed",
             [&] { fs::rename(folder / "new.mp4", folder / "renamed.webm"); },
             {"a.mp4", "b.MKV", "clips.mov", "renamed.webm"}},
            {"video removed", [&] { fs::remove(folder / "a.mp4"); }, {"b.MKV", "clips.mov", "renamed.webm"}},
            {"video written again",
             [&] { writeFile(QString::fromStdString((folder / "b.MKV").string()), "longer"); },
             {"b.MKV", "clips.mov", "renamed.webm"}},
            {"no video added", [&] { writeFile(QString::fromStdString((folder / "more.txt").string()), "text"); }, {}},
            {"video in a subfolder",
             [&] { writeFile(QString::fromStdString((folder / "clips.mov/inner.mp4").string()), "x"); },
             {}},
        };
        for (const auto& step : steps) {
            states.clear();
            // Rescan count and shared list are taken before the step, to compare with after.
            const auto rescans = cubit->rescans();
            const auto before = cubit->state().sharedVideoFiles();
            ASSERT_TRUE(before) << what;
            // A copy of the shared list, held to show later that the list handed out before is not
            // changed in place.
            const ServerState::VideoFiles given = *before;
            step.act();
            if (step.names.empty()) {
                // Let any rescan pass: nothing is published for a change that changes no video.
                lumora_test::spin(1500ms);
                EXPECT_TRUE(states.empty()) << what << ": " << step.what;
                EXPECT_EQ(cubit->state().sharedVideoFiles(), before) << what << ": " << step.what;
                continue;
            }
            const auto changed = [&] { return !states.empty() && states.back().sharedVideoFiles() != before; };
            // Waits up to 2 s for a new list, then 300 ms more to catch any extra state: each
            // change must give exactly one.
            ASSERT_TRUE(lumora_test::waitUntil(changed, 2s)) << what << ": " << step.what;
            lumora_test::spin(300ms);
            ASSERT_EQ(states.size(), 1u) << what << ": " << step.what;
            expectWholeList(states[0], what + ": " + step.what);
            EXPECT_EQ(names(states[0]), step.names) << what << ": " << step.what;
            // Every change that is seen must come with at least one more rescan.
            EXPECT_GT(cubit->rescans(), rescans);
            EXPECT_EQ(*before, given) << what << ": " << step.what << ": the list handed out before is left as it was";
        }
        const auto& videos = *cubit->state().videoFiles();
        const auto rewritten =
            std::find_if(videos.begin(), videos.end(), [](const auto& v) { return v.name() == "b.MKV"; });
        ASSERT_NE(rewritten, videos.end());
        // "longer" is six bytes, so the rewrite must show up in the size even though the names did
        // not change.
        EXPECT_EQ(rewritten->size(), 6) << "the new size";
        EXPECT_EQ(cubit->state().serverRunning(), serving);
        if (serving) lumora_test::run(cubit->stop());
    }
}

TEST_F(ServerCubitTest, AFileBeingWrittenIsOfferedOnlyOnceItsWriterIsDone)
{
    auto cubit = makeCubit();
    lumora_test::run(cubit->pickVideoDirectory(first));
    const fs::path download = fs::path(first) / "download.mp4";
    // A download: one open file appended to every 200 ms for 3 s, then closed.
    QProcess writer;
    // The shell opens the file once on descriptor 3 and writes ten bytes 15 times, 0.2 s apart:
    // 150 bytes in about 3 s, closed when the shell exits.
    writer.start("/bin/sh", {"-c",
                             "exec 3>\"$1\"; i=0; while [ $i -lt 15 ]; do printf 0123456789 >&3; sleep 0.2; "
                             "i=$((i+1)); done",
                             "writer", QString::fromStdString(download.string())});
    ASSERT_TRUE(writer.waitForStarted());
    const auto offered = [&](const ServerState& state) {
        const auto list = names(state);
        return std::find(list.begin(), list.end(), "download.mp4") != list.end();
    };
    bool offeredWhileWriting = false;
    cubit->listen([&](const ServerState& state) {
        // Notes if the download is ever published while its writer still runs.
        if (writer.state() != QProcess::NotRunning && offered(state)) offeredWhileWriting = true;
    });
    ASSERT_TRUE(lumora_test::waitUntil([&] { return writer.state() == QProcess::NotRunning; }, 20s));
    EXPECT_FALSE(offeredWhileWriting);
    // Once the writer has exited, the file must be offered within 2 s.
    ASSERT_TRUE(lumora_test::waitUntil([&] { return offered(cubit->state()); }, 2s)) << "offered once closed";
    for (const auto& video : *cubit->state().videoFiles())
        if (video.name() == "download.mp4") {
            // 15 writes of 10 bytes give 150, the whole file.
            EXPECT_EQ(video.size(), 150) << "whole";
        }
}

TEST_F(ServerCubitTest, ABurstOfFiveHundredFilesIsReadAFewTimes)
{
    auto cubit = makeCubit();
    lumora_test::run(cubit->pickVideoDirectory(first));
    // Lets the states from the pick settle before counting rescans.
    lumora_test::spin(300ms);
    const auto rescans = cubit->rescans();
    states.clear();
    // 500 videos in batches of 50 every 100 ms, about one second in all, as a copy does.
    int written = 0;
    QTimer batches;
    // Each tick writes 50 files; the tenth tick reaches 500 and stops the timer.
    QObject::connect(&batches, &QTimer::timeout, [&] {
        for (int i = 0; i < 50; ++i, ++written)
            writeFile(QString::fromStdString(first + "/burst-" + std::to_string(written) + ".mkv"), "v");
        if (written == 500) batches.stop();
    });
    const auto started = std::chrono::steady_clock::now();
    batches.start(100);
    ASSERT_TRUE(lumora_test::waitUntil([&] { return written == 500; }, 20s));
    const auto burst = std::chrono::steady_clock::now() - started;
    // 503 is the 500 new files plus a.mp4, b.MKV and clips.mov; notes.txt is not listed.
    ASSERT_TRUE(lumora_test::waitUntil([&] { return names(cubit->state()).size() == 503; }, 2s));
    lumora_test::spin(1s);
    const auto read = cubit->rescans() - rescans;
    // At most one reading per half second while the files keep coming, and one after.
    EXPECT_LE(read, std::size_t(burst / 500ms) + 2)
        << std::chrono::duration_cast<std::chrono::milliseconds>(burst).count() << " ms";
    // A rescan that finds nothing new publishes nothing, so states never outnumber rescans.
    EXPECT_LE(states.size(), read);
    for (const auto& state : states) expectWholeList(state, "burst");
}

TEST_F(ServerCubitTest, ClientsGetTheFolderAsItIsWhenTheyCreateTheirRoomEvenWhileItIsGone)
{
    auto cubit = makeCubit();
    lumora_test::run(cubit->pickVideoDirectory(first));
    lumora_test::run(cubit->start(noError));
    // This client's room is taken before any change to the folder.
    RoomClient early(*cubit);
    EXPECT_EQ(early.roomVideos(), (std::vector<std::string>{"a.mp4", "b.MKV", "clips.mov"}));

    writeFile(QString::fromStdString(first + "/late.mp4"), "late");
    ASSERT_TRUE(lumora_test::waitUntil([&] { return names(cubit->state()).size() == 4; }, 2s));
    EXPECT_EQ(RoomClient(*cubit).roomVideos(), (std::vector<std::string>{"a.mp4", "b.MKV", "clips.mov", "late.mp4"}));

    // Captures standard output to find the message about the missing folder.
    testing::internal::CaptureStdout();
    fs::remove_all(first);
    ASSERT_TRUE(lumora_test::waitUntil([&] { return !cubit->state().folderAvailable(); }, 4s));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("The video folder " + first + " is not there any more."), std::string::npos) << log;
    EXPECT_TRUE(cubit->state().files().empty());
    ASSERT_NE(cubit->state().videoFiles(), nullptr);
    EXPECT_TRUE(cubit->state().videoFiles()->empty());
    EXPECT_EQ(cubit->state().currentDirectory(), first) << "still the chosen folder";
    // A room is still answered while the folder is gone, with an empty list.
    EXPECT_EQ(RoomClient(*cubit).roomVideos(), std::vector<std::string>{}) << "answered, with nothing to offer";

    // Recreating the folder with a file brings the list and serving back.
    fs::create_directory(first);
    writeFile(QString::fromStdString(first + "/back.mp4"), "back");
    ASSERT_TRUE(
        lumora_test::waitUntil([&] { return names(cubit->state()) == std::vector<std::string>{"back.mp4"}; }, 4s));
    expectWholeList(cubit->state(), "back");
    EXPECT_EQ(RoomClient(*cubit).roomVideos(), std::vector<std::string>{"back.mp4"});
    EXPECT_EQ(fetchRange(*cubit->state().linkToVideo(), "back.mp4", "bytes=0-1").second, QByteArray("ba"))
        << "served again";
    // The early client got its one room and nothing more through all the changes.
    EXPECT_EQ(early.received.size(), 1u) << "a room already sent is never sent again";
    lumora_test::run(cubit->stop());
}

TEST_F(ServerCubitTest, WhenTheSystemRefusesInotifyTheFolderIsScannedInstead)
{
    FolderWatcher::Settings refused;
    // The inotify init hook fails with EMFILE, so the watcher falls back to scanning every 2 s.
    refused.kernel.init = [](int) {
        errno = EMFILE;
        return -1;
    };
    testing::internal::CaptureStdout();
    auto cubit = makeCubit(refused);
    lumora_test::run(cubit->pickVideoDirectory(first));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("cannot be watched for changes (inotify_init1: Too many open files): it is scanned every 2 s"),
              std::string::npos)
        << log;
    states.clear();
    writeFile(QString::fromStdString(first + "/new.mp4"), "new");
    fs::remove(first + "/a.mp4");
    // Seen at the next scan, offered at the one after (its modification time is recent at first).
    ASSERT_TRUE(lumora_test::waitUntil(
        [&] {
            return names(cubit->state()) == std::vector<std::string>{"b.MKV", "clips.mov", "new.mp4"};
        },
        8s));
    // Every state published while scanning must also hold files and descriptions together.
    for (const auto& state : states) expectWholeList(state, "scanning");

    // Scanning notices the folder going and coming back. A recreated empty folder gives an empty
    // list, not a missing one.
    fs::remove_all(first);
    ASSERT_TRUE(lumora_test::waitUntil([&] { return !cubit->state().folderAvailable(); }, 6s));
    EXPECT_TRUE(cubit->state().files().empty());
    fs::create_directory(first);
    ASSERT_TRUE(lumora_test::waitUntil([&] { return cubit->state().folderAvailable(); }, 6s));
    EXPECT_TRUE(cubit->state().files().empty());
    ASSERT_NE(cubit->state().videoFiles(), nullptr);
}

namespace {

// Takes every descriptor the process may open just as the proxy is launched, as a flood of
// connections arriving while serving starts does, until told to give them back.
class FloodedScriptService : public ScriptService {
public:
    FloodedScriptService()
    {
        ::getrlimit(RLIMIT_NOFILE, &_saved);
        rlimit lowered = _saved;
        lowered.rlim_cur = std::min<rlim_t>(_saved.rlim_cur, 1024);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~FloodedScriptService() override
    {
        release();
        ::setrlimit(RLIMIT_NOFILE, &_saved);
    }

    QCoro::Task<std::unique_ptr<QProcess>> runBuild(QStringList arguments) override
    {
        // Only the first launch is flooded: /dev/null is opened until open fails, and each
        // descriptor is held. O_CLOEXEC keeps them out of any child the launch starts.
        if (!flooded) {
            flooded = true;
            for (int descriptor; (descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                _held.push_back(descriptor);
        }
        // The real launch then runs with no descriptor to spare.
        return ScriptService::runBuild(std::move(arguments));
    }

    void release()
    {
        for (const int descriptor : _held) ::close(descriptor);
        _held.clear();
    }

    bool flooded = false;

private:
    rlimit _saved{};
    std::vector<int> _held;
};

} // namespace

// The proxy cannot start while no descriptor is to spare; it starts once they are back, and
// clients get their rooms and the link serves.
TEST_F(ServerCubitTest, AProxyThatCannotStartForWantOfDescriptorsStartsOnceTheyAreBack)
{
    auto flood = std::make_shared<FloodedScriptService>();
    auto cubit = makeCubit(FolderWatcher::Settings{}, std::make_unique<VideoServer>(flood));
    lumora_test::run(cubit->pickVideoDirectory(first));
    // Picking a folder launches no proxy before the server first starts.
    ASSERT_FALSE(flood->flooded) << "no proxy before the server first starts";
    states.clear();
    // The start task is held, not run, so the event loop spun by waitUntil drives it.
    auto starting = cubit->start(noError);
    const bool refused = lumora_test::waitUntil([&] {
        return std::any_of(states.begin(), states.end(),
                           [](const ServerState& s) { return s.status() == StateStatus::error; });
    });
    // The descriptors are given back before the checks, so the relaunch that follows can open what
    // it needs.
    flood->release();
    ASSERT_TRUE(flood->flooded);
    ASSERT_TRUE(refused) << "the proxy started with no descriptor to spare";
    // The failed launch reported an error but did not end serving.
    EXPECT_TRUE(cubit->state().serverRunning());

    ASSERT_TRUE(waitForLink(*cubit)) << "no link once the descriptors were back";
    // Finishing the held start must leave serving on.
    lumora_test::run(std::move(starting));
    EXPECT_TRUE(cubit->state().serverRunning());
    EXPECT_EQ(RoomClient(*cubit).roomVideos(), (std::vector<std::string>{"a.mp4", "b.MKV", "clips.mov"}));
    EXPECT_EQ(fetchRange(*cubit->state().linkToVideo(), "a.mp4", "bytes=0-3").second, QByteArray("0123"));
    lumora_test::run(cubit->stop());
}

TEST_F(ServerCubitTest, AProxyThatKeepsDyingEndsServingAndTheWindowSaysWhy)
{
    auto videoServer = std::make_unique<VideoServer>();
    // A raw pointer is kept before ownership moves into the cubit, to read the proxy's process id.
    VideoServer* video = videoServer.get();
    auto cubit = makeCubit(FolderWatcher::Settings{}, std::move(videoServer));
    lumora_test::run(cubit->pickVideoDirectory(first));
    lumora_test::run(cubit->start(noError));
    ASSERT_TRUE(waitForLink(*cubit));
    states.clear();
    // Killed again each time it is back, until the launcher gives up.
    std::optional<std::int64_t> killed;
    ASSERT_TRUE(lumora_test::waitUntil(
        [&] {
            // Each new process id is killed once; killed remembers the last one so the same
            // process is not killed twice.
            const auto pid = video->proxyProcessId();
            if (pid && pid != killed) {
                ::kill(pid_t(*pid), SIGKILL);
                killed = pid;
            }
            return !cubit->state().serverRunning();
        },
        60s));
    ASSERT_TRUE(lumora_test::waitUntil([&] {
        return std::any_of(states.begin(), states.end(), [](const ServerState& s) {
            return s.status() == StateStatus::error
                   && s.message() == "The video proxy stopped working and could not be restarted.";
        });
    }));
    // After the error is shown, the status returns to loaded and the web player address is gone.
    EXPECT_EQ(cubit->state().status(), StateStatus::loaded);
    EXPECT_FALSE(cubit->state().webPlayerUrl().has_value());
    // Ending serving is stored as not launched, with the folder kept.
    EXPECT_EQ(storedAs(ServerStateStoreModel(false, first)), ServerStateStoreModel(false, first));
}
