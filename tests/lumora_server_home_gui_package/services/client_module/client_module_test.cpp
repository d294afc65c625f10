/*
 * Tests ClientModule sessions through the SessionServerTest harness. It checks what each client
 * action does to a session's room, what the server answers, what reaches the log, and how the
 * server closes and frames its messages. Tests set the fixture's files and link to control when a
 * room can be answered, connect TestClient instances, and read connected, disconnected and
 * moduleUpdates from the fixture. RawClient speaks WebSocket by hand so tests can see frames
 * exactly as sent. sendAndSettle makes each check wait until the server has handled the message
 * before it. HeartbeatTest reuses the harness with a short heartbeat period.
 */
#include <QLoggingCategory>
#include <QTcpSocket>
#include <QtEndian>

#include "models/message/room/room_model.hpp"
#include "services/client_module/session_trace.hpp"
#include "lumora_test/session_harness.hpp"

using namespace lumora_test;
using lumora::ClientModule;
using lumora::RoomModel;
using lumora::VideoFileModel;
using lumora::WebSocketServer;

namespace {

// The first path has non-ASCII letters and embedded quotes, so the expected answer checks how
// paths are escaped in JSON.
const std::vector<VideoFileModel> kFiles = {VideoFileModel("/media/films/Ünïcode \"quoted\".mkv", 1536),
                                            VideoFileModel("/media/films/b.mp4", 2048, 5.0, "thumb")};
const std::string kLink = "http://192.168.1.20:41000/a1b2/video/";

using ClientModuleTest = SessionServerTest;

// A WebSocket client that sees the server's frames as they are on the wire. It never answers a
// close frame, so what the server sends on its own is all there is.
class RawClient {
public:
    struct Frame {
        bool fin;
        int opcode;
        QByteArray payload;
    };

    // Connects, sends a fixed upgrade request and waits for the whole response header; returns
    // true only on a 101 answer. Any bytes after the header stay in the buffer as the start of the
    // first frame.
    bool open(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; })) return false;
        socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        if (!waitUntil([&] { return _read().contains("\r\n\r\n"); })) return false;
        // end is the index just past the blank line. For example, a header whose \r\n\r\n starts
        // at index 125 gives end 129, and those 129 bytes are removed.
        const qsizetype end = _buffer.indexOf("\r\n\r\n") + 4;
        const bool upgraded = _buffer.startsWith("HTTP/1.1 101");
        _buffer.remove(0, end);
        return upgraded;
    }

    // A masked text frame, as a client must send it.
    void send(const QByteArray& text)
    {
        QByteArray frame;
        // 0x81 sets the final-fragment bit with the text opcode 1.
        frame.append(char(0x81));
        // Texts under 126 bytes put their length in the second byte with the mask bit set. Longer
        // texts always use 127 followed by an eight-byte big-endian length.
        if (text.size() < 126) {
            frame.append(char(0x80 | text.size()));
        } else {
            frame.append(char(0x80 | 127));
            const quint64 length = qToBigEndian<quint64>(quint64(text.size()));
            frame.append(reinterpret_cast<const char*>(&length), 8);
        }
        // The client mask is fixed. Each payload byte is XORed with mask[i % 4]; for example, byte
        // 5 uses mask[1], 0x34.
        const char mask[4] = {0x12, 0x34, 0x56, 0x78};
        frame.append(mask, 4);
        for (qsizetype i = 0; i < text.size(); ++i) frame.append(char(text[i] ^ mask[i % 4]));
        socket.write(frame);
    }

    // Reads frames until `done` holds for what has arrived or the timeout passes.
    bool readUntil(const std::function<bool(const std::vector<Frame>&)>& done, std::chrono::milliseconds timeout = 10s)
    {
        // Each poll appends what the socket has, splits off every complete frame, and asks done
        // about all frames so far.
        return waitUntil(
            [&] {
                _read();
                _parse();
                return done(frames);
            },
            timeout);
    }
    bool closed() { return socket.state() == QAbstractSocket::UnconnectedState; }

    QTcpSocket socket;
    std::vector<Frame> frames;

private:
    const QByteArray& _read()
    {
        // Accumulates across reads, because the upgrade header or a frame may arrive in pieces.
        _buffer += socket.readAll();
        return _buffer;
    }
    void _parse()
    {
        // Server frames are unmasked, so a header is 2, 4 or 10 bytes. The loop returns as soon as
        // a header or payload is incomplete, leaving those bytes buffered for the next read.
        while (_buffer.size() >= 2) {
            const auto byte = [&](qsizetype i) { return quint8(_buffer[i]); };
            quint64 length = byte(1) & 0x7F;
            qsizetype head = 2;
            // A length of 126 means a 16-bit length follows, and 127 means a 64-bit one. For
            // example, a 300-byte payload arrives as 126 followed by 0x01 0x2C.
            if (length == 126) {
                if (_buffer.size() < 4) return;
                length = qFromBigEndian<quint16>(_buffer.constData() + 2);
                head = 4;
            } else if (length == 127) {
                if (_buffer.size() < 10) return;
                length = qFromBigEndian<quint64>(_buffer.constData() + 2);
                head = 10;
            }
            if (quint64(_buffer.size() - head) < length) return;
            // Keeps the FIN bit and the opcode from the first byte; the other bits are ignored.
            frames.push_back({(byte(0) & 0x80) != 0, byte(0) & 0x0F, _buffer.mid(head, qsizetype(length))});
            _buffer.remove(0, head + qsizetype(length));
        }
    }

    QByteArray _buffer;
};

constexpr int kCloseOpcode = 0x8;
constexpr int kTextOpcode = 0x1;

// Messages from one client are handled in order, and an iceCandidate only logs: once its marker
// is in the log, everything sent before it has been handled.
void sendAndSettle(TestClient& client, const std::string& text)
{
    // Static, so every call across all tests uses a new tag that no earlier capture could already
    // contain.
    static int marker = 0;
    const std::string tag = "settled-" + std::to_string(++marker);
    // The capture starts before sending, so the tag's line is seen however fast the server handles
    // it.
    const LogCapture log;
    client.send(text);
    client.send(R"({"action":"iceCandidate","data":")" + tag + R"("})");
    // An ASSERT here returns only from this helper; the calling test records the failure and
    // carries on.
    ASSERT_TRUE(waitUntil([&] { return log.contains(tag); }));
}

TEST_F(ClientModuleTest, CreateRoomAnswersWithTheOneEnvelopeByteForByte)
{
    files = kFiles;
    link = kLink;
    auto client = connectClient();
    const auto session = connected.at(0);
    // Fields outside data are ignored, as are room_id, link_to_videos and video_files inside data.
    // The answer uses the session's client id, the fixture's link and the fixture's files.
    client->send(R"({"action":"createRoom","success":false,"token":"ignored","data":{"room_id":"x",)"
                 R"("room_name":"Living room","link_to_videos":"y","video_files":[],)"
                 R"("video":{"path":"/elsewhere.avi","size":12.9,"duration":5}}})");
    ASSERT_TRUE(client->waitForTexts(1));
    // The server fills in success, message and token itself. The size 12.9 becomes 12, the
    // duration 5 is written as 5.0, and a file without a duration or thumbnail gets 0.0 and an
    // empty text.
    const std::string expected =
        R"({"action":"createRoom","success":true,"message":"","token":"","data":{"room_id":")" + session->clientId()
        + R"(","room_name":"Living room","link_to_videos":"http://192.168.1.20:41000/a1b2/video/","video_files":[)"
          R"({"path":"/media/films/Ünïcode \"quoted\".mkv","size":1536,"duration":0.0,"thumbnail":""},)"
          R"({"path":"/media/films/b.mp4","size":2048,"duration":5.0,"thumbnail":"thumb"}],)"
          R"("video":{"path":"/elsewhere.avi","size":12,"duration":5.0,"thumbnail":""}}})";
    EXPECT_EQ(client->texts.at(0), expected);
    EXPECT_EQ(session->room(),
              RoomModel(session->clientId(), "Living room", kLink, kFiles, VideoFileModel("/elsewhere.avi", 12, 5.0)));
    // Each answered createRoom raises moduleUpdates by one.
    ASSERT_TRUE(waitUntil([&] { return moduleUpdates == 1; }));

    // A second createRoom gets its own answer and replaces the room.
    client->send(R"({"action":"createRoom","data":{"room_name":"Kitchen"}})");
    ASSERT_TRUE(client->waitForTexts(2));
    EXPECT_EQ(session->room().roomName(), "Kitchen");
    // The second request names no video, so the replaced room has none.
    EXPECT_EQ(session->room().videoFile(), std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return moduleUpdates == 2; }));
}

TEST_F(ClientModuleTest, CreateRoomIsAnsweredOnlyOnceTheFilesAndTheLinkExist)
{
    auto client = connectClient();
    // This createRoom is handled but cannot be answered yet, because both files and link are still
    // missing.
    sendAndSettle(*client, R"({"action":"createRoom","data":{"room_name":"r"}})");
    files = kFiles;
    // Files alone are not enough: after 150 ms, nothing has been sent.
    spin(150ms);
    EXPECT_TRUE(client->texts.empty());
    EXPECT_EQ(moduleUpdates, 0);
    // The heartbeat and other messages go on meanwhile.
    sendAndSettle(*client, R"({"action":"controlVideoFile","data":{"action":"play","file":{}}})");
    // Setting the link completes what the pending createRoom waits for, and the answer then goes
    // out without a new request.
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
    // Each case states how many absorbed errors it should log. Only malformed JSON, a path of the
    // wrong type, too-deep nesting and an unknown command log one; the other cases are dropped
    // silently.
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
        // Each absorbed error writes one line carrying both its text and one [E] mark, so the two
        // counts match.
        EXPECT_EQ(log.count("Error Absorbed Parsed Call"), c.absorbedErrors) << c.name;
        EXPECT_EQ(log.count("[E]"), c.absorbedErrors) << c.name;
    }
    // A binary message is ignored even when its bytes form a valid createRoom.
    client->socket.sendBinaryMessage(R"({"action":"createRoom","data":{}})");
    sendAndSettle(*client, "");
    spin(100ms);
    EXPECT_TRUE(client->texts.empty());
    EXPECT_EQ(moduleUpdates, 0);
    // None of the cases changed the room, and the session still answers a valid createRoom
    // afterwards.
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
    // Builds a controlVideoFile message whose file is the model's own JSON, so a listed file
    // matches its entry exactly.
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
    // Each expected value is the room's video after all messages so far, so a message that changes
    // nothing expects the same file as the case before it. A stop naming any listed file clears
    // the video, even if that file is not the one playing; a stop naming an unlisted file changes
    // nothing.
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
    // controlVideoFile is never answered and never counts as a module update; only the createRoom
    // did.
    EXPECT_EQ(client->texts.size(), 1u);
    EXPECT_EQ(moduleUpdates, 1);
}

TEST_F(ClientModuleTest, PeerConnectionMessagesAreOnlyLogged)
{
    auto client = connectClient();
    const LogCapture log;
    sendAndSettle(*client, R"({"action":"sessionDescription","data":{"sdp":"v=0","type":"offer"}})");
    sendAndSettle(*client, R"({"action":"iceCandidate"})");
    // A sessionDescription's data is logged as compact JSON on its own indented line, and an
    // iceCandidate without data logs null.
    EXPECT_TRUE(log.contains(R"([I])") && log.contains(R"(  {"sdp":"v=0","type":"offer"})"));
    EXPECT_TRUE(log.contains("  null\n"));
    EXPECT_TRUE(client->texts.empty());
}

// What a client sends reaches the log only written out and cut short: no forged lines, no
// terminal codes, no megabyte lines.
TEST_F(ClientModuleTest, ClientTextReachesTheLogWrittenOutAndCutShort)
{
    auto client = connectClient();
    const std::string huge(1'000'000, '9');
    struct Case {
        const char* name;
        std::string message;
        std::string logged;
        bool absorbedError;
    };
    // Control characters in client text are logged as escapes such as \n and \x1B, so they cannot
    // start a new line or a terminal sequence. Text over 1000 bytes is cut with a count of the
    // rest; for example, 1,000,000 bytes show 1000 and "999000 more bytes". The number 1e15 is
    // written out in full as 1000000000000000.0.
    const std::vector<Case> cases = {
        {"a candidate forging a line",
         R"({"action":"iceCandidate","data":"x\n\u001b[38;5;12m[I]\u001b[0m  Client 1 connected."})",
         R"(  x\n\x1B[38;5;12m[I]\x1B[0m  Client 1 connected.)"
         "\n",
         false},
        {"a description as its text", R"({"action":"sessionDescription","data":"v=0\r\no=- 1 2 IN IP4 0.0.0.0\r\n"})",
         R"(  v=0\r\no=- 1 2 IN IP4 0.0.0.0\r\n)"
         "\n",
         false},
        {"a candidate object with a C1 control",
         R"({"action":"iceCandidate","data":{"candidate":"a\u0085b","n":1e15}})",
         R"(  {"candidate":"a\u0085b","n":1000000000000000.0})"
         "\n",
         false},
        {"a megabyte candidate", R"({"action":"iceCandidate","data":")" + std::string(1'000'000, 'a') + R"("})",
         "  " + std::string(1000, 'a') + "… (999000 more bytes)\n", false},
        {"one huge number", R"({"action":"iceCandidate","data":)" + huge + "}",
         "Error Absorbed Parsed Call  ERROR: [json.exception.out_of_range.406] number overflow parsing '999", true},
        {"a refused command quoted", R"({"action":"controlVideoFile","data":{"action":"pl\nay\u001b[2J"}})",
         "Error Absorbed Parsed Call  ERROR: `pl\\nay\\x1B[2J` is not one of the supported values", true},
    };
    for (const auto& c : cases) {
        const LogCapture log;
        sendAndSettle(*client, c.message);
        const std::string text = log.text();
        EXPECT_TRUE(log.contains(c.logged)) << c.name << ": " << text.substr(0, 2000);
        EXPECT_EQ(log.count("Error Absorbed Parsed Call"), c.absorbedError ? 1 : 0) << c.name;
        // The case's line and the settling marker's, each with its two colour codes and nothing
        // else below a blank.
        EXPECT_EQ(log.count("\n"), 2) << c.name;
        EXPECT_EQ(log.count("\x1b"), 4) << c.name;
        EXPECT_EQ(std::count_if(text.begin(), text.end(),
                                [](char ch) { return ch != '\n' && ch != '\x1b' && quint8(ch) < 0x20; }),
                  0)
            << c.name;
        // Bounds the whole captured log, so the megabyte cases show that the text really was cut.
        EXPECT_LT(text.size(), 1500u) << c.name;
    }
}

// A session the server ends (stop, a failed connection) closes with a frame that carries no
// status code and no reason: the client sees 1005.
TEST_F(ClientModuleTest, TheServerClosesASessionWithoutAStatusCode)
{
    // The server ends the session in two ways: by disposing of the latest session, and by stopping
    // the whole server.
    const std::vector<std::pair<const char*, std::function<void()>>> endings = {
        {"dispose", [this] { connected.back()->dispose(); }},
        {"server stop", [this] { run(server.stop()); }},
    };
    for (const auto& [name, end] : endings) {
        RawClient raw;
        // Remembers how many sessions existed before, so the wait below sees this connection's own
        // session arrive.
        const std::size_t before = connected.size();
        ASSERT_TRUE(raw.open(port)) << name;
        ASSERT_TRUE(waitUntil([&] { return connected.size() > before; })) << name;
        end();
        ASSERT_TRUE(raw.readUntil([](const auto& frames) {
            return !frames.empty() && frames.back().opcode == kCloseOpcode;
        })) << name;
        // Nothing comes before the close frame, so no ping or other text reached the client first.
        EXPECT_EQ(raw.frames.size(), 1u) << name;
        EXPECT_TRUE(raw.frames.back().fin) << name;
        EXPECT_EQ(raw.frames.back().payload, QByteArray()) << name;
        // The server ends the connection itself after its close frame.
        EXPECT_TRUE(waitUntil([&] { return raw.closed(); })) << name;
        // Stopping ended the fixture's server, so it is started again for the rest of the fixture.
        if (std::string(name) == "server stop") startServer();
    }
}

// A room of a few thousand videos is larger than Qt's default outgoing frame (512 KiB) and still
// leaves as one text frame.
TEST_F(ClientModuleTest, ALargeRoomLeavesAsOneTextFrame)
{
    std::vector<VideoFileModel> many;
    // 3600 paths of over 300 bytes each, with their size and duration, come to well over 1.2
    // million bytes of JSON.
    for (int i = 0; i < 3600; ++i)
        many.emplace_back("/media/films/" + std::string(300, 'f') + "/film " + std::to_string(i) + ".mkv",
                          1'000'000 + i, 5400.5);
    files = many;
    link = kLink;
    RawClient raw;
    ASSERT_TRUE(raw.open(port));
    raw.send(R"({"action":"createRoom","data":{"room_name":"Everything"}})");
    // Done once more than 1,200,000 payload bytes have arrived and the last frame is final. The
    // byte check comes first, so frames.back() is reached only when at least one frame exists.
    const auto roomArrived = [](const std::vector<RawClient::Frame>& frames) {
        std::size_t bytes = 0;
        for (const auto& frame : frames) bytes += frame.payload.size();
        return bytes > 1'200'000 && frames.back().fin;
    };
    ASSERT_TRUE(raw.readUntil(roomArrived));
    // A split message would arrive as several frames, with only the last one final.
    ASSERT_EQ(raw.frames.size(), 1u);
    EXPECT_EQ(raw.frames[0].opcode, kTextOpcode);
    EXPECT_TRUE(raw.frames[0].fin);
    const auto room = lumora::Json::parse(raw.frames[0].payload.toStdString());
    EXPECT_EQ(room.at("data").at("video_files").size(), 3600u);
    EXPECT_GT(raw.frames[0].payload.size(), 1'250'000);
}

TEST_F(ClientModuleTest, AClientThatLeavesWhileWaitingGetsNothingAndCausesNoError)
{
    auto client = connectClient();
    sendAndSettle(*client, R"({"action":"createRoom","data":{}})");
    // The client leaves while its createRoom is still waiting for files and link.
    client->socket.close();
    ASSERT_TRUE(waitUntil([&] { return disconnected.size() == 1; }));
    const LogCapture log;
    // Files and link arrive after the session is gone; the pending answer must be dropped without
    // an error line or a module update.
    files = kFiles;
    link = kLink;
    spin(150ms);
    EXPECT_EQ(log.count("[E]"), 0);
    EXPECT_EQ(moduleUpdates, 0);
}

TEST_F(ClientModuleTest, TraceLinesGoToTheDeveloperConsoleNeverToTheLogFile)
{
    // Static because the handler is a captureless lambda converted to QtMessageHandler, so it
    // cannot capture a local.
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
    // Four trace lines are expected: the request coming in, the model's conversion, the answer
    // going out, and the binary message given by its size.
    ASSERT_TRUE(waitUntil([&] { return console.size() >= 4; }));
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules("");

    EXPECT_EQ(console.at(0), "<--- [" + id + "]: " + request);
    EXPECT_EQ(console.at(1), "---> toJsonT: (RoomModel) => JSON");
    EXPECT_EQ(console.at(2), "---> [" + id + "]: " + client->texts[0]);
    EXPECT_EQ(console.at(3), "<--- [" + id + "]: binary message of 3 bytes");
    // The trace arrows never appear in the log capture, so trace lines stay out of the log file.
    EXPECT_FALSE(log.contains("<---"));
    EXPECT_FALSE(log.contains("--->"));
}

class HeartbeatTest : public SessionServerTest {
protected:
    // A 200 ms period keeps the timing test short.
    HeartbeatTest() : SessionServerTest({.heartbeatPeriod = 200ms}) {}
};

TEST_F(HeartbeatTest, BeatsEveryPeriodAfterTheFirstPeriodAndNeverAfterDispose)
{
    auto client = connectClient();
    const auto opened = std::chrono::steady_clock::now();
    ASSERT_TRUE(client->waitForTexts(1));
    // The first ping comes one period after connecting, not at once; the 150 ms bound leaves room
    // for timer slack.
    EXPECT_GE(std::chrono::steady_clock::now() - opened, 150ms);
    EXPECT_EQ(client->texts[0], R"({"type":"ping"})");
    ASSERT_TRUE(client->waitForTexts(3, 2s));
    const auto elapsed = std::chrono::steady_clock::now() - opened;
    // Three pings take three periods, 600 ms, so at least 550 ms must pass; the upper bound goes
    // through scaled().
    EXPECT_GE(elapsed, 550ms);
    EXPECT_LT(elapsed, scaled(1500ms));

    connected.at(0)->dispose();
    ASSERT_TRUE(client->waitForDisconnect());
    const std::size_t received = client->texts.size();
    // After dispose, no ping arrives within 500 ms, which is more than two periods.
    spin(500ms);
    EXPECT_EQ(client->texts.size(), received);
}

TEST(ClientModuleDefaults, HeartbeatPeriodIsTenSecondsAndEachSessionGetsItsOwnWebRtcService)
{
    EXPECT_EQ(ClientModule::kHeartbeatPeriod, std::chrono::seconds(10));
    EXPECT_EQ(WebSocketServer::Timing().heartbeatPeriod, std::chrono::seconds(10));
    EXPECT_EQ(WebSocketServer::Timing().statusPeriod, std::chrono::seconds(60));
    int requests = 0;
    // The factory runs once per session, so two clients make two requests.
    WebSocketServer server([&] {
        ++requests;
        return std::make_shared<lumora::WebRtcService>();
    });
    // Port 0 lets the system choose a free port, which serverPort() then reports.
    run(server.start(QHostAddress::LocalHost, 0, {}, {}));
    TestClient a;
    TestClient b;
    ASSERT_TRUE(a.open(server.serverPort()));
    ASSERT_TRUE(b.open(server.serverPort()));
    EXPECT_TRUE(waitUntil([&] { return requests == 2; }));
}

} // namespace
