/*
 * Runs ProgressRoute behind a real WebPort on a loopback port and drives it with raw HTTP text.
 * The fixture writes two video files into a temporary library and opens a ProgressStore over a
 * second folder. It also supplies a path resolver that knows only those two names and a clock that
 * grows by one per call, and it counts onChanged calls per path. The tests cover saving, listing,
 * marking watched and deleting; which writes are refused and with which status; rate limiting per
 * address; and saves reaching the store's file later in one batch.
 */
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lumora_test/event_loop.hpp"
#include "lumora_test/http_text.hpp"
#include "services/progress/progress_route.hpp"
#include "web_port/web_port.hpp"

using lumora::ProgressRoute;
using lumora::ProgressStore;
using lumora::WebPort;
using lumora_test::rawExchange;
using lumora_test::waitUntil;

namespace {

// Sends the request bytes and parses the status and body of the answer.
lumora_test::HttpAnswer exchange(quint16 port, const QByteArray& request)
{
    return lumora_test::parseAnswer(rawExchange(port, request));
}

class ProgressRoutes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(library.isValid() && state.isValid());
        for (const char* name : {"Film.mkv", "Shows/S01E01.mkv"}) {
            // Creates the Shows folder before its file is written. Each file holds 1000 bytes.
            QDir(library.path()).mkpath(QFileInfo(library.filePath(name)).path());
            QFile file(library.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(1000, 'v'));
        }
        store = std::make_shared<ProgressStore>(state.path());
        // The resolver returns the on-disk path only for the two known names and nullopt
        // otherwise; the tests expect 404 for any other name. The clock returns 1001, 1002 and so
        // on, so every write gets a later time than the one before.
        route = std::make_shared<ProgressRoute>(
            store,
            [this](const std::string& path) -> std::optional<std::string> {
                if (path != "Film.mkv" && path != "Shows/S01E01.mkv") return std::nullopt;
                return library.filePath(QString::fromStdString(path)).toStdString();
            },
            [this] { return ++now; });
        // Counts each change notice under its path, so the tests can tell which writes were
        // reported.
        route->onChanged([this](const std::string& path) { ++changes[path]; });
        web.addRoute(ProgressRoute::kPrefix, route);
        // Port 0 lets the system choose. The chosen port is used both for connecting and in the
        // Host and Origin headers.
        const auto opened = web.open(QHostAddress::LocalHost, 0);
        ASSERT_TRUE(opened);
        port = *opened;
        host = "127.0.0.1:" + QByteArray::number(port);
    }

    // A write as the page sends it, with its own origin.
    lumora_test::HttpAnswer write(const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
                                  const QByteArray& extra = "Content-Type: application/json\r\n")
    {
        // Host and Origin name the same loopback address, which is how the page's own requests
        // look. Content-Length always equals the body's size.
        return exchange(port, method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host + "\r\n"
                                  + extra + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }
    nlohmann::json list()
    {
        // Reads are plain GETs with no Origin and no Content-Type.
        return nlohmann::json::parse(exchange(port, "GET /progress HTTP/1.1\r\nHost: " + host + "\r\n\r\n").body);
    }

    QTemporaryDir library;
    QTemporaryDir state;
    std::shared_ptr<ProgressStore> store;
    std::shared_ptr<ProgressRoute> route;
    WebPort web;
    quint16 port = 0;
    QByteArray host;
    std::int64_t now = 1000;
    std::map<std::string, int> changes;
};

TEST_F(ProgressRoutes, APositionSavedIsListedMarkedWatchedAndForgotten)
{
    EXPECT_EQ(list(), nlohmann::json::parse(R"({"videos":[]})"));

    const auto saved =
        write("PUT", "/progress/Shows/S01E01.mkv", R"({"position":52.5,"duration":1500,"device":"Laptop"})");
    ASSERT_EQ(saved.status, 200) << saved.body;
    auto videos = list()["videos"];
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_EQ(videos[0]["path"], "Shows/S01E01.mkv");
    EXPECT_EQ(videos[0]["position"], 52.5);
    EXPECT_EQ(videos[0]["device"], "Laptop");
    // Exactly one change notice follows the first kept save.
    EXPECT_EQ(changes["Shows/S01E01.mkv"], 1);

    // A peek keeps nothing and tells nobody.
    EXPECT_EQ(write("PUT", "/progress/Film.mkv", R"({"position":3,"duration":6000})").status, 204);
    EXPECT_EQ(changes.count("Film.mkv"), 0u);

    const auto watched = write("POST", "/progress/Film.mkv/watched", R"({"device":"TV"})");
    ASSERT_EQ(watched.status, 200) << watched.body;
    EXPECT_EQ(nlohmann::json::parse(watched.body)["watched"], true);
    // Marking watched takes a later clock value than the earlier save, so Film.mkv now lists
    // first.
    EXPECT_EQ(list()["videos"][0]["path"], "Film.mkv") << "most recently watched first";

    EXPECT_EQ(write("DELETE", "/progress/Film.mkv").status, 204);
    videos = list()["videos"];
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_EQ(videos[0]["path"], "Shows/S01E01.mkv");
}

TEST_F(ProgressRoutes, WritesFromAnythingButThePageItselfChangeNothing)
{
    const QByteArray body = R"({"position":100,"duration":6000})";
    struct Case {
        const char* what;
        QByteArray request;
        int status;
    };
    // Builds a PUT with exactly the given headers, so each case can drop or alter Origin,
    // Sec-Fetch-Site and Content-Type.
    const auto put = [&](const QByteArray& fields, const QByteArray& sent) {
        return "PUT /progress/Film.mkv HTTP/1.1\r\nHost: " + host + "\r\n" + fields
               + "Content-Length: " + QByteArray::number(sent.size()) + "\r\n\r\n" + sent;
    };
    // A foreign, null or missing Origin, or a cross-site Sec-Fetch-Site, gives 403. With the
    // page's own origin, a non-JSON type gives 415, a 5000-byte body gives 413, and unparsable
    // JSON or a missing or negative position gives 400.
    const Case cases[] = {
        {"another site's form",
         put("Origin: http://evil.example\r\nContent-Type: application/x-www-form-urlencoded\r\n", "position=100"),
         403},
        {"another site's script", put("Origin: http://evil.example\r\nContent-Type: application/json\r\n", body), 403},
        {"a sandboxed frame", put("Origin: null\r\nContent-Type: application/json\r\n", body), 403},
        {"no origin at all", put("Content-Type: application/json\r\n", body), 403},
        {"a cross-site fetch",
         put("Origin: http://" + host + "\r\nSec-Fetch-Site: cross-site\r\nContent-Type: application/json\r\n", body),
         403},
        {"the page's origin with a form", put("Origin: http://" + host + "\r\nContent-Type: text/plain\r\n", body),
         415},
        {"a body too large",
         put("Origin: http://" + host + "\r\nContent-Type: application/json\r\n", QByteArray(5000, ' ')), 413},
        {"not JSON", put("Origin: http://" + host + "\r\nContent-Type: application/json\r\n", "{position"), 400},
        {"no position", put("Origin: http://" + host + "\r\nContent-Type: application/json\r\n", "{}"), 400},
        {"a negative position",
         put("Origin: http://" + host + "\r\nContent-Type: application/json\r\n", R"({"position":-5})"), 400},
    };
    for (const auto& c : cases) EXPECT_EQ(exchange(port, c.request).status, c.status) << c.what;
    // Unknown names, plain or encoded '..' steps, a doubled slash and an encoded NUL all give 404.
    const char* paths[] = {"/progress/Other.mkv", "/progress/..%2FFilm.mkv", "/progress/../Film.mkv",
                           "/progress/Shows//S01E01.mkv", "/progress/Film.mkv%00"};
    for (const char* path : paths) EXPECT_EQ(write("PUT", path, body).status, 404) << path;
    // None of the refused requests reached the store or onChanged.
    EXPECT_EQ(list()["videos"].size(), 0u);
    EXPECT_TRUE(changes.empty());
}

TEST_F(ProgressRoutes, OneAddressWritingTooOftenIsToldToWait)
{
    int refused = 0;
    // Forty writes from one loopback address in quick succession. At least one must get 429, and
    // every other answer must be 200.
    for (int i = 0; i < 40; ++i) {
        const auto answer = write("PUT", "/progress/Film.mkv", R"({"position":100,"duration":6000})");
        if (answer.status == 429)
            ++refused;
        else
            EXPECT_EQ(answer.status, 200);
    }
    EXPECT_GT(refused, 0);
}

TEST_F(ProgressRoutes, SavesAreGatheredAndWrittenTogetherAMomentLater)
{
    // Each of the five saves answers 200 at once, while the store only holds them as pending.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(write("PUT", "/progress/Film.mkv", "{\"position\":" + QByteArray::number(100 + i) + "}").status, 200);
    EXPECT_TRUE(store->hasPending()) << "nothing is written at once";
    // The pending saves are written within ten seconds without any flush call from the test.
    ASSERT_TRUE(waitUntil([&] { return !store->hasPending(); }, std::chrono::seconds(10)));
    // Another reader of the file sees the last of the five.
    ProgressStore reopened(state.path());
    // One record means the five saves replaced each other, and the file holds the last position,
    // 104.
    const auto all = reopened.all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].position, 104);
}

} // namespace
