#include <QLoggingCategory>

#include "models/message/room/room_model.hpp"
#include "services/client_module/session_trace.hpp"
#include "session_harness.hpp"

using namespace lumora_test;
using lumora::ClientModule;
using lumora::RoomModel;
using lumora::VideoFileModel;
using lumora::WebSocketServer;

namespace {

const std::vector<VideoFileModel> kFiles = {VideoFileModel("/media/films/Ünïcode \"quoted\".mkv", 1536),
                                            VideoFileModel("/media/films/b.mp4", 2048, 5.0, "thumb")};
const std::string kLink = "http://192.168.1.20:41000/a1b2/video/";

using ClientModuleTest = SessionServerTest;

// Messages from one client are handled in order, and an iceCandidate only logs: once its marker
// is in the log, everything sent before it has been handled.
void sendAndSettle(TestClient& client, const std::string& text)
{
    static int marker = 0;
    const std::string tag = "settled-" + std::to_string(++marker);
    const LogCapture log;
    client.send(text);
    client.send(R"({"action":"iceCandidate","data":")" + tag + R"("})");
    ASSERT_TRUE(waitUntil([&] { return log.contains(tag); }));
}

TEST_F(ClientModuleTest, CreateRoomAnswersWithTheOneEnvelopeByteForByte)
{
    files = kFiles;
    link = kLink;
    auto client = connectClient();
    const auto session = connected.at(0);
    client->send(R"({"action":"createRoom","success":false,"token":"ignored","data":{"room_id":"x",)"
                 R"("room_name":"Living room","link_to_videos":"y","video_files":[],)"
                 R"("video":{"path":"/elsewhere.avi","size":12.9,"duration":5}}})");
    ASSERT_TRUE(client->waitForTexts(1));
    const std::string expected =
        R"({"action":"createRoom","success":true,"message":"","token":"","data":{"room_id":")" + session->clientId()
        + R"(","room_name":"Living room","link_to_videos":"http://192.168.1.20:41000/a1b2/video/","video_files":[)"
          R"({"path":"/media/films/Ünïcode \"quoted\".mkv","size":1536,"duration":0.0,"thumbnail":""},)"
          R"({"path":"/media/films/b.mp4","size":2048,"duration":5.0,"thumbnail":"thumb"}],)"
          R"("video":{"path":"/elsewhere.avi","size":12,"duration":5.0,"thumbnail":""}}})";
    EXPECT_EQ(client->texts.at(0), expected);
    EXPECT_EQ(session->room(),
              RoomModel(session->clientId(), "Living room", kLink, kFiles, VideoFileModel("/elsewhere.avi", 12, 5.0)));
    ASSERT_TRUE(waitUntil([&] { return moduleUpdates == 1; }));

    // A second createRoom gets its own answer and replaces the room.
    client->send(R"({"action":"createRoom","data":{"room_name":"Kitchen"}})");
    ASSERT_TRUE(client->waitForTexts(2));
    EXPECT_EQ(session->room().roomName(), "Kitchen");
    EXPECT_EQ(session->room().videoFile(), std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return moduleUpdates == 2; }));
}

TEST_F(ClientModuleTest, CreateRoomIsAnsweredOnlyOnceTheFilesAndTheLinkExist)
{
    auto client = connectClient();
    client->send(R"({"action":"createRoom","data":{"room_name":"r"}})");
    spin(150ms);
    files = kFiles;
    spin(150ms);
    EXPECT_TRUE(client->texts.empty());
    EXPECT_EQ(moduleUpdates, 0);
    // The heartbeat and other messages go on meanwhile.
    sendAndSettle(*client, R"({"action":"controlVideoFile","data":{"action":"play","file":{}}})");
    link = kLink;
    ASSERT_TRUE(client->waitForTexts(1));
    EXPECT_NE(client->texts[0].find(kLink), std::string::npos);
    EXPECT_TRUE(waitUntil([&] { return moduleUpdates == 1; }));
}

TEST_F(ClientModuleTest, ABadOrIgnoredMessageHasNoEffectAndTheSessionLivesOn)
{
    files = kFiles;
    link = kLink;
    auto client = connectClient();
    struct Case {
        const char* name;
        std::string text;
        int absorbedErrors;
    };
    const std::vector<Case> cases = {
        {"not JSON", "{\"action\":", 1},
        {"empty text", "", 0},
        {"array", R"([{"action":"createRoom","data":{}}])", 0},
        {"number", "42", 0},
        {"action with a capital", R"({"action":"CreateRoom","data":{}})", 0},
        {"action not a text", R"({"action":1,"data":{}})", 0},
        {"unknown action", R"({"action":"joinRoom","data":{}})", 0},
        {"updateServerState", R"({"action":"updateServerState","data":{}})", 0},
        {"createRoom without data", R"({"action":"createRoom"})", 0},
        {"createRoom with a list as data", R"({"action":"createRoom","data":[]})", 0},
        {"createRoom with a path that is a number", R"({"action":"createRoom","data":{"video":{"path":3}}})", 1},
        {"nested beyond any sane depth",
         R"({"action":"iceCandidate","data":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}", 1},
        {"controlVideoFile with an unknown command", R"({"action":"controlVideoFile","data":{"action":"Play"}})", 1},
    };
    for (const auto& c : cases) {
        const LogCapture log;
        sendAndSettle(*client, c.text);
        spin(30ms);
        EXPECT_EQ(log.count("Error Absorbed Parsed Call"), c.absorbedErrors) << c.name;
        EXPECT_EQ(log.count("[E]"), c.absorbedErrors) << c.name;
    }
    client->socket.sendBinaryMessage(R"({"action":"createRoom","data":{}})");
    sendAndSettle(*client, "");
    spin(100ms);
    EXPECT_TRUE(client->texts.empty());
    EXPECT_EQ(moduleUpdates, 0);
    EXPECT_EQ(connected.at(0)->room(), RoomModel());

    client->send(R"({"action":"createRoom","data":{}})");
    EXPECT_TRUE(client->waitForTexts(1));
}

TEST_F(ClientModuleTest, ControlVideoFilePlaysAndStopsOnlyListedFiles)
{
    files = kFiles;
    link = kLink;
    auto client = connectClient();
    const auto session = connected.at(0);
    client->send(R"({"action":"createRoom","data":{}})");
    ASSERT_TRUE(client->waitForTexts(1));
    const auto control = [](const std::string& action, const VideoFileModel& file) {
        return R"({"action":"controlVideoFile","data":{"action":")" + action + R"(","file":)"
               + lumora::compactJson(file.toJson()) + "}}";
    };
    const VideoFileModel& a = kFiles[0];
    const VideoFileModel& b = kFiles[1];
    struct Case {
        const char* name;
        std::string message;
        std::optional<VideoFileModel> expected;
    };
    const std::vector<Case> cases = {
        {"play a listed file", control("play", a), a},
        {"play a file differing only in size", control("play", a.copyWith({.size = 1537})), a},
        {"play a file not listed", control("play", VideoFileModel("/other.mp4", 1)), a},
        {"pause", control("pause", a), a},
        {"seek", control("seek", b), a},
        {"play another listed file", control("play", b), b},
        {"no command", R"({"action":"controlVideoFile","data":{"file":)" + lumora::compactJson(b.toJson()) + "}}", b},
        {"stop with an unlisted file", control("stop", VideoFileModel("/other.mp4", 1)), b},
        {"stop with a different listed file", control("stop", a), std::nullopt},
        {"play after stop", control("play", a), a},
    };
    for (const auto& c : cases) {
        sendAndSettle(*client, c.message);
        EXPECT_EQ(session->room().videoFile(), c.expected) << c.name;
    }
    EXPECT_EQ(client->texts.size(), 1u);
    EXPECT_EQ(moduleUpdates, 1);
}

TEST_F(ClientModuleTest, PeerConnectionMessagesAreOnlyLogged)
{
    auto client = connectClient();
    const LogCapture log;
    sendAndSettle(*client, R"({"action":"sessionDescription","data":{"sdp":"v=0","type":"offer"}})");
    sendAndSettle(*client, R"({"action":"iceCandidate"})");
    EXPECT_TRUE(log.contains(R"([I])") && log.contains(R"(  {"sdp":"v=0","type":"offer"})"));
    EXPECT_TRUE(log.contains("  null\n"));
    EXPECT_TRUE(client->texts.empty());
}

TEST_F(ClientModuleTest, AClientThatLeavesWhileWaitingGetsNothingAndCausesNoError)
{
    auto client = connectClient();
    client->send(R"({"action":"createRoom","data":{}})");
    spin(60ms);
    client->socket.close();
    ASSERT_TRUE(waitUntil([&] { return disconnected.size() == 1; }));
    const LogCapture log;
    files = kFiles;
    link = kLink;
    spin(150ms);
    EXPECT_EQ(log.count("[E]"), 0);
    EXPECT_EQ(moduleUpdates, 0);
}

TEST_F(ClientModuleTest, TraceLinesGoToTheDeveloperConsoleNeverToTheLogFile)
{
    static std::vector<std::string> console;
    console.clear();
    QLoggingCategory::setFilterRules("lumora.session.trace.debug=true");
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
        if (std::string(context.category) == "lumora.session.trace") console.push_back(text.toStdString());
    });
    files = kFiles;
    link = kLink;
    auto client = connectClient();
    const std::string id = connected.at(0)->clientId();
    const LogCapture log;
    const std::string request = R"({"action":"createRoom","data":{}})";
    client->send(request);
    ASSERT_TRUE(client->waitForTexts(1));
    client->socket.sendBinaryMessage("abc");
    ASSERT_TRUE(waitUntil([&] { return console.size() >= 4; }));
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules("");

    EXPECT_EQ(console.at(0), "<--- [" + id + "]: " + request);
    EXPECT_EQ(console.at(1), "---> toJsonT: (RoomModel) => JSON");
    EXPECT_EQ(console.at(2), "---> [" + id + "]: " + client->texts[0]);
    EXPECT_EQ(console.at(3), "<--- [" + id + "]: binary message of 3 bytes");
    EXPECT_FALSE(log.contains("<---"));
    EXPECT_FALSE(log.contains("--->"));
}

class HeartbeatTest : public SessionServerTest {
protected:
    HeartbeatTest() : SessionServerTest({.heartbeatPeriod = 200ms}) {}
};

TEST_F(HeartbeatTest, BeatsEveryPeriodAfterTheFirstPeriodAndNeverAfterDispose)
{
    auto client = connectClient();
    const auto opened = std::chrono::steady_clock::now();
    ASSERT_TRUE(client->waitForTexts(1));
    EXPECT_GE(std::chrono::steady_clock::now() - opened, 150ms);
    EXPECT_EQ(client->texts[0], R"({"type":"ping"})");
    ASSERT_TRUE(client->waitForTexts(3, 2s));
    const auto elapsed = std::chrono::steady_clock::now() - opened;
    EXPECT_GE(elapsed, 550ms);
    EXPECT_LT(elapsed, 1500ms);

    connected.at(0)->dispose();
    ASSERT_TRUE(client->waitForDisconnect());
    const std::size_t received = client->texts.size();
    spin(500ms);
    EXPECT_EQ(client->texts.size(), received);
}

TEST(ClientModuleDefaults, HeartbeatPeriodIsTenSecondsAndEachSessionGetsItsOwnWebRtcService)
{
    EXPECT_EQ(ClientModule::kHeartbeatPeriod, std::chrono::seconds(10));
    EXPECT_EQ(WebSocketServer::Timing().heartbeatPeriod, std::chrono::seconds(10));
    EXPECT_EQ(WebSocketServer::Timing().statusPeriod, std::chrono::seconds(60));
    int requests = 0;
    WebSocketServer server([&] {
        ++requests;
        return std::make_shared<lumora::WebRtcService>();
    });
    run(server.start(QHostAddress::LocalHost, 0, {}, {}));
    TestClient a;
    TestClient b;
    ASSERT_TRUE(a.open(server.serverPort()));
    ASSERT_TRUE(b.open(server.serverPort()));
    EXPECT_TRUE(waitUntil([&] { return requests == 2; }));
}

} // namespace
