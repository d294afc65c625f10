// The server controller with its real services: the listing of a real folder, the SQLite store,
// the WebSocket server, the announcement (embedded mDNS stack) and the real proxy program.
// Runs inside a private network namespace pair; only the folder chooser is scripted.

#include <algorithm>
#include <deque>
#include <fstream>

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTemporaryDir>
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
#include "services/web_socket_server/web_socket_server.hpp"

using namespace lumora;
using namespace std::chrono_literals;

namespace {

// Answers each folder request with the next scripted choice; nothing means "cancelled".
class ScriptedChooser : public FolderChooser {
public:
    std::deque<std::optional<std::string>> answers;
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
    std::ofstream(path.toStdString(), std::ios::binary) << content;
}

class ServerCubitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lumora_test::run(HiveManager::initDB());
        storage = std::make_shared<ServerStateStorage>();
        first = makeFolder("first", {{"a.mp4", "0123456789abcdef"}, {"b.MKV", "mkv"}, {"notes.txt", "text"}});
        second = makeFolder("second folder", {{"c.webm", "webm-bytes"}});
    }

    std::string makeFolder(const QString& name, const std::vector<std::pair<QString, std::string>>& files)
    {
        const QString path = root.filePath(name);
        QDir().mkpath(path);
        for (const auto& [file, content] : files) writeFile(path + "/" + file, content);
        QDir().mkpath(path + "/clips.mov");
        return path.toStdString();
    }

    std::unique_ptr<ServerCubit> makeCubit()
    {
        auto cubit = std::make_unique<ServerCubit>(
            std::make_unique<FileService>(chooser),
            NetworkDiscovery::forThisServer(),
            std::make_unique<WebSocketServer>(), std::make_unique<VideoServer>(), storage);
        cubit->listen([this](const ServerState& state) { states.push_back(state); });
        return cubit;
    }

    std::optional<ServerStateStoreModel> stored()
    {
        lumora_test::spin(50ms); // writes are issued without waiting
        return lumora_test::run(storage->getState());
    }

    void store(bool launched, std::optional<std::string> folder)
    {
        lumora_test::run(storage->saveState(ServerStateStoreModel(launched, std::move(folder))));
    }

    static bool waitForLink(ServerCubit& cubit, const std::optional<std::string>& other = std::nullopt)
    {
        return lumora_test::waitUntil([&] { return cubit.state().linkToVideo() && cubit.state().linkToVideo() != other; },
                                      20s);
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
    const ServerCubit::ErrorCallback noError = [](const std::string& text) { ADD_FAILURE() << text; };
};

// Fetches `link` + `file` with a Range header; yields status and body. The link is published once
// the proxy process has started, which may be a moment before it accepts connections: a client
// tries again then.
std::pair<int, QByteArray> fetchRange(const std::string& link, const QString& file, const QByteArray& range)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QString::fromStdString(link) + file));
    request.setRawHeader("Range", range);
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        lumora_test::waitUntil([&] { return reply->isFinished(); }, 10s);
        if (reply->error() != QNetworkReply::ConnectionRefusedError || attempt == 20)
            return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        lumora_test::spin(100ms);
    }
}

} // namespace

TEST_F(ServerCubitTest, NothingStoredOnlyLoads)
{
    auto cubit = makeCubit();
    lumora_test::run(cubit->init(noError));
    lumora_test::spin(50ms);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].status(), StateStatus::loaded);
    EXPECT_FALSE(cubit->state().currentDirectory());
    EXPECT_FALSE(cubit->state().serverRunning());
    EXPECT_FALSE(stored());
}

TEST_F(ServerCubitTest, StoredFolderIsListedAndDescribedAndResumesOnlyWhenLaunched)
{
    for (bool launched : {false, true}) {
        store(launched, first);
        auto cubit = makeCubit();
        lumora_test::run(cubit->init(noError));
        const auto& state = cubit->state();
        EXPECT_EQ(state.currentDirectory(), first);
        EXPECT_EQ(names(state), (std::vector<std::string>{"a.mp4", "b.MKV", "clips.mov"})) << "names decide, not kinds";
        EXPECT_EQ(state.serverRunning(), launched);
        EXPECT_EQ(stored(), ServerStateStoreModel(launched, first));
        if (launched) {
            ASSERT_TRUE(waitForLink(*cubit));
            EXPECT_EQ(fetchRange(*cubit->state().linkToVideo(), "a.mp4", "bytes=4-7"), std::make_pair(206, QByteArray("4567")));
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
    EXPECT_EQ(errors, std::vector<std::string>{"Please select a video directory before starting the server."});
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(stored(), ServerStateStoreModel(false, std::nullopt));
}

TEST_F(ServerCubitTest, CancelledPickerKeepsTheFolderRewritesTheStoreAndDescribesAgain)
{
    auto cubit = makeCubit();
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
    EXPECT_EQ(recognizing, (std::vector<bool>{false, false, true, false})) << "refresh, loaded, describing, described";
    EXPECT_EQ(stored(), ServerStateStoreModel(false, first));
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

    lumora_test::run(cubit->pickVideoDirectory(second));
    ASSERT_TRUE(waitForLink(*cubit, firstLink));
    const std::string secondLink = *cubit->state().linkToVideo();
    EXPECT_NE(secondLink, firstLink);
    EXPECT_EQ(secondLink.substr(secondLink.find('/', 7)), identifier);
    EXPECT_EQ(fetchRange(secondLink, "c.webm", "bytes=0-3").second, QByteArray("webm"));
    EXPECT_EQ(names(cubit->state()), (std::vector<std::string>{"c.webm", "clips.mov"}));

    lumora_test::run(cubit->stop());
    EXPECT_FALSE(cubit->state().serverRunning());
    EXPECT_EQ(stored(), ServerStateStoreModel(false, second));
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
    cubit->listen([&](const ServerState& state) {
        // Ask as soon as the server runs, before the proxy has reported its link.
        if (state.serverRunning() && !state.linkToVideo() && !asked) {
            asked = true;
            client.open(QUrl(QStringLiteral("ws://%1:%2/").arg(cubit->serverAddress()->text()).arg(*cubit->serverPort())));
        }
    });
    QObject::connect(&client, &QWebSocket::connected, [&] {
        client.sendTextMessage(QStringLiteral(R"({"action":"createRoom","data":{"room_name":"Sofa"}})"));
    });
    auto starting = cubit->start(noError);
    ASSERT_TRUE(lumora_test::waitUntil([&] { return !received.empty(); }, 20s));
    EXPECT_TRUE(asked);
    const auto reply = Json::parse(received.front().toStdString());
    EXPECT_EQ(reply["action"], "createRoom");
    EXPECT_EQ(reply["data"]["room_name"], "Sofa");
    EXPECT_EQ(reply["data"]["link_to_videos"], *cubit->state().linkToVideo());
    EXPECT_EQ(reply["data"]["video_files"].size(), 3u);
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
    for (const Case c : {Case{"preferred port free", false}, Case{"preferred port taken", true}}) {
        auto cubit = makeCubit();
        cubit->setPreferredWebPort(8470);
        lumora_test::run(cubit->pickVideoDirectory(first));
        // Someone else holds the preferred port on every address.
        QTcpServer holder;
        if (c.preferredTaken) ASSERT_TRUE(holder.listen(QHostAddress::AnyIPv4, 8470)) << c.name;
        states.clear();
        lumora_test::run(cubit->start(noError));
        const auto running = std::find_if(states.begin(), states.end(), [](const auto& s) { return s.serverRunning(); });
        ASSERT_NE(running, states.end()) << c.name;
        const std::string expected = "http://" + cubit->serverAddress()->text().toStdString() + ":"
                                     + (c.preferredTaken ? "8471" : "8470") + "/";
        EXPECT_EQ(running->webPlayerUrl(), expected) << c.name << ": published with the running flag";

        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> page(network.get(QNetworkRequest(QUrl(QString::fromStdString(expected)))));
        ASSERT_TRUE(lumora_test::waitUntil([&] { return page->isFinished(); }, 10s)) << c.name;
        EXPECT_EQ(page->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200) << c.name;
        EXPECT_TRUE(page->header(QNetworkRequest::ContentTypeHeader).toString().startsWith("text/html")) << c.name;

        lumora_test::run(cubit->stop());
        EXPECT_FALSE(cubit->state().webPlayerUrl().has_value()) << c.name;
    }
}
