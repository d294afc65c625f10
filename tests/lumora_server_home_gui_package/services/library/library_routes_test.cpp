// The library's routes on a real web port on 127.0.0.1, over a real folder tree: one folder's
// listing and the whole list, the stable links to videos, and the event stream.

#include <filesystem>
#include <fstream>

#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "services/file_service/file_service.hpp"
#include "services/file_service/no_folder_chooser.hpp"
#include "services/library/files_route.hpp"
#include "services/library/library_events_route.hpp"
#include "services/library/library_route.hpp"
#include "services/library/library_service.hpp"
#include "lumora_test/session_harness.hpp"
#include "web_port/web_port.hpp"

using namespace lumora;
using namespace lumora_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Keeps the order of the reply, so comparing the result checks both the videos and their order.
std::vector<std::string> paths(const nlohmann::json& videos)
{
    std::vector<std::string> paths;
    for (const auto& video : videos) paths.push_back(video["path"]);
    return paths;
}

class LibraryRoutesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Eight files, of which notes.txt is not a video, hence seven videos awaited below. The
        // names carry spaces, quotes, a backslash, a tab, "%", "#" and non-ASCII letters to
        // exercise encoding.
        for (const char* path :
             {"Shows/Some Show/Season 1/E02.mkv", "Shows/Some Show/Season 1/E01.mkv",
              "Shows/Some Show/Season 10/E01.mkv", "Movies/Film (2010)/Film (2010).mkv",
              "Movies/Film (2010)/Odd \"name\" \\ \t1.mkv", "Top 100% #1.mp4", "été/vidéo.mkv", "notes.txt"})
            write(path);
        // Port 0 lets the system pick a free port; a failed open becomes 0, which the next check
        // catches.
        webPort = web.open(QHostAddress::LocalHost, 0).value_or(0);
        ASSERT_NE(webPort, 0);
        // The same begin, open and end sequence the service's own test uses to choose a folder.
        library.beginPick();
        run(library.open(root.string()));
        library.endPick();
        // The tree is read after open returns, so it is awaited rather than checked at once.
        ASSERT_TRUE(waitUntil([&] { return library.tree()->videoCount() == 7; }));
        web.addRoute(LibraryRoute::kPrefix, std::make_shared<LibraryRoute>(library));
        // The route calls this function on each request, so assigning link in a test changes the
        // redirects without rebuilding the route.
        web.addRoute(FilesRoute::kPrefix, std::make_shared<FilesRoute>(library, [this] { return link; }));
        // Kept as a shared pointer so the tests can ask how many listeners it holds.
        events = std::make_shared<LibraryEventsRoute>(library, 300ms);
        web.addRoute(LibraryEventsRoute::kPrefix, events);
    }

    void write(const std::string& path)
    {
        fs::create_directories((root / path).parent_path());
        // Each file holds its own path, so files differ in content and size.
        std::ofstream(root / path) << path;
    }

    // fields must end each header with "\r\n"; the final "\r\n" is the blank line that ends the
    // request head.
    HttpAnswer ask(const QByteArray& target, const QByteArray& fields = {}, const QByteArray& method = "GET")
    {
        return parseAnswer(
            rawExchange(webPort, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n"));
    }

    QTemporaryDir folder;
    // Built from folder's path, which is why folder is declared first.
    const fs::path root = folder.path().toStdString();
    // Before the port: its routes use the library to the end.
    LibraryService library{std::make_shared<FileService>(std::make_shared<NoFolderChooser>())};
    // Empty until a test sets it; while it is empty, the stable links answer 503.
    std::optional<std::string> link;
    WebPort web;
    quint16 webPort = 0;
    std::shared_ptr<LibraryEventsRoute> events;
};

// Reads an event stream as it comes.
class EventStream {
public:
    // text collects every byte received, the response head included, so has() can also find header
    // lines.
    EventStream(quint16 port, const QByteArray& target, const QByteArray& fields = {})
    {
        _socket.connectToHost(QHostAddress::LocalHost, port);
        _socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n");
        QObject::connect(&_socket, &QTcpSocket::readyRead, [this] { text += _socket.readAll().toStdString(); });
    }
    // Waits until part appears anywhere in what has been received so far, or until within has
    // passed.
    bool has(const std::string& part, std::chrono::milliseconds within = 3s)
    {
        return waitUntil([&] { return text.find(part) != std::string::npos; }, within);
    }
    // Drops the connection at once, so the route sees its listener leave.
    void close() { _socket.abort(); }

    std::string text;

private:
    QTcpSocket _socket;
};

} // namespace

TEST_F(LibraryRoutesTest, FoldersAreListedOneAtATimeWithWhatTheyHoldAtAnyDepth)
{
    // Taken before the request, so the reply must carry the version of the tree it listed.
    const auto version = library.tree()->version;
    const HttpAnswer top = ask("/library");
    ASSERT_EQ(top.status, 200);
    EXPECT_EQ(top.field("content-type"), "application/json");
    EXPECT_EQ(top.field("cache-control"), "no-store");
    const auto json = nlohmann::json::parse(top.body);
    EXPECT_EQ(json["version"], version);
    EXPECT_EQ(json["folder"], "");
    ASSERT_EQ(json["folders"].size(), 3u);
    EXPECT_EQ(json["folders"][0]["name"], "Movies");
    EXPECT_EQ(json["folders"][1]["path"], "Shows");
    // Shows holds no video directly; its three are counted at any depth below it.
    EXPECT_EQ(json["folders"][1]["videos"], 3);
    EXPECT_EQ(json["folders"][1]["modified"], library.tree()->summary("Shows").newest);
    EXPECT_EQ(json["folders"][2]["name"], "été");
    ASSERT_EQ(json["videos"].size(), 1u);
    const auto& video = json["videos"][0];
    const auto* known = library.tree()->video("Top 100% #1.mp4");
    ASSERT_NE(known, nullptr);
    // The video's object must hold exactly these five fields, taken from the tree's own record of
    // the file.
    EXPECT_EQ(video, nlohmann::json({{"path", "Top 100% #1.mp4"},
                                     {"name", "Top 100% #1.mp4"},
                                     {"size", known->size},
                                     {"modified", known->modified},
                                     {"added", known->added}}));

    struct Case {
        QByteArray target;
        int status;
        std::vector<std::string> folders;
        std::vector<std::string> videos;
    };
    // A folder is accepted with its slash encoded or not, and with "+" for a space. An empty
    // folder means the top. A leading, trailing or doubled slash, "..", a NUL or an unknown folder
    // gives 404.
    const Case cases[] = {
        {"/library?folder=Shows%2FSome%20Show", 200, {"Season 1", "Season 10"}, {}},
        {"/library?folder=Shows/Some+Show", 200, {"Season 1", "Season 10"}, {}},
        {"/library/?folder=Shows/Some%20Show/Season%201",
         200,
         {},
         {"Shows/Some Show/Season 1/E01.mkv", "Shows/Some Show/Season 1/E02.mkv"}},
        {"/library?folder=%C3%A9t%C3%A9", 200, {}, {"été/vidéo.mkv"}},
        {"/library?folder=", 200, {"Movies", "Shows", "été"}, {"Top 100% #1.mp4"}},
        {"/library?folder=Nothing", 404, {}, {}},
        {"/library?folder=%2FShows", 404, {}, {}},
        {"/library?folder=Shows/", 404, {}, {}},
        {"/library?folder=Shows//Some%20Show", 404, {}, {}},
        {"/library?folder=Shows/../Movies", 404, {}, {}},
        {"/library?folder=..", 404, {}, {}},
        {"/library?folder=Shows%00", 404, {}, {}},
        {"/library/nothing", 404, {}, {}},
    };
    for (const auto& c : cases) {
        const HttpAnswer answer = ask(c.target);
        EXPECT_EQ(answer.status, c.status) << c.target.toStdString();
        if (answer.status != 200) continue;
        const auto listed = nlohmann::json::parse(answer.body);
        std::vector<std::string> names;
        for (const auto& one : listed["folders"]) names.push_back(one["name"]);
        EXPECT_EQ(names, c.folders) << c.target.toStdString();
        EXPECT_EQ(paths(listed["videos"]), c.videos) << c.target.toStdString();
    }

    const HttpAnswer head = ask("/library", {}, "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    // A method other than GET or HEAD is refused with 405.
    EXPECT_EQ(ask("/library", {}, "POST").status, 405);
}

TEST_F(LibraryRoutesTest, TheWholeListComesInNaturalOrderPackedForThoseWhoTakeIt)
{
    const HttpAnswer all = ask("/library/all");
    ASSERT_EQ(all.status, 200);
    const auto json = nlohmann::json::parse(all.body);
    EXPECT_EQ(json["version"], library.tree()->version);
    // Natural order puts "Season 1" before "Season 10", and the non-ASCII "été" after every ASCII
    // name.
    EXPECT_EQ(
        paths(json["videos"]),
        (std::vector<std::string>{"Movies/Film (2010)/Film (2010).mkv", "Movies/Film (2010)/Odd \"name\" \\ \t1.mkv",
                                  "Shows/Some Show/Season 1/E01.mkv", "Shows/Some Show/Season 1/E02.mkv",
                                  "Shows/Some Show/Season 10/E01.mkv", "Top 100% #1.mp4", "été/vidéo.mkv"}));
    const HttpAnswer packed = ask("/library/all", "Accept-Encoding: gzip\r\n");
    ASSERT_EQ(packed.status, 200);
    EXPECT_EQ(packed.field("content-encoding"), "gzip");
    // Any gzip stream starts with these two bytes, so the body really is compressed.
    EXPECT_EQ(packed.body.substr(0, 2), "\x1f\x8b");

    write("Shows/Some Show/Season 1/E03.mkv");
    // A new video changes the tree's version; the whole list is then made again for that version
    // instead of being reused.
    ASSERT_TRUE(waitUntil([&] { return library.tree()->videoCount() == 8; }));
    const auto again = nlohmann::json::parse(ask("/library/all").body);
    EXPECT_EQ(again["version"], library.tree()->version) << "made again for the new version";
    EXPECT_EQ(again["videos"].size(), 8u);
}

TEST_F(LibraryRoutesTest, StableLinksRedirectToTheVideoLinkOfTheMomentAndOnlyForVideosOfTheTree)
{
    // Until a video link exists, the stable link answers 503 and asks for a retry after 2 s.
    const HttpAnswer early = ask("/files/Shows/Some%20Show/Season%201/E01.mkv");
    EXPECT_EQ(early.status, 503) << "no video link yet";
    EXPECT_EQ(early.field("retry-after"), "2");

    link = "http://192.0.2.7:40123/abc/";
    struct Case {
        QByteArray target;
        int status;
        std::string location;
    };
    // The redirect keeps the path percent-encoded after the link. An encoded slash, "..", an
    // encoded "..", a doubled slash, a NUL, the root's absolute path, a file that is not a video,
    // a folder or an empty path gives 404.
    const Case cases[] = {
        {"/files/Shows/Some%20Show/Season%201/E01.mkv", 307, "Shows/Some%20Show/Season%201/E01.mkv"},
        {"/files/Top%20100%25%20%231.mp4", 307, "Top%20100%25%20%231.mp4"},
        {"/files/%C3%A9t%C3%A9/vid%C3%A9o.mkv", 307, "%C3%A9t%C3%A9/vid%C3%A9o.mkv"},
        {"/files/Shows%2FSome%20Show%2FSeason%201%2FE01.mkv", 404, ""},
        {"/files/Shows/Some%20Show/../Some%20Show/Season%201/E01.mkv", 404, ""},
        {"/files/Shows/Some%20Show/%2E%2E/Some%20Show/Season%201/E01.mkv", 404, ""},
        {"/files/Shows//Some%20Show/Season%201/E01.mkv", 404, ""},
        {"/files/Top%20100%25%20%231.mp4%00.txt", 404, ""},
        {"/files/" + QByteArray::fromStdString(root.string()).toPercentEncoding("/") + "/Top%20100%25%20%231.mp4", 404,
         ""},
        {"/files/notes.txt", 404, ""},
        {"/files/Shows", 404, ""},
        {"/files/", 404, ""},
        {"/files", 404, ""},
    };
    for (const auto& c : cases) {
        const HttpAnswer answer = ask(c.target);
        EXPECT_EQ(answer.status, c.status) << c.target.toStdString();
        if (c.status != 307) continue;
        EXPECT_EQ(answer.field("location"), *link + c.location) << c.target.toStdString();
        EXPECT_EQ(answer.field("cache-control"), "no-store");
    }
    EXPECT_EQ(ask("/files/Top%20100%25%20%231.mp4", {}, "HEAD").status, 307);
    // The next request must redirect with the new link, since the route reads it on each request.
    link = "http://192.0.2.7:40999/def/";
    EXPECT_EQ(ask("/files/Top%20100%25%20%231.mp4").field("location"), *link + "Top%20100%25%20%231.mp4")
        << "the link of the moment";
}

TEST_F(LibraryRoutesTest, EventsTellEachChangeOfTheTreeAndCatchUpAPageThatComesBack)
{
    EventStream stream(webPort, "/library/events");
    // The blank line ends the response head, and the first thing in the stream is the retry delay.
    ASSERT_TRUE(stream.has("\r\n\r\nretry: 2000\n\n"));
    EXPECT_NE(stream.text.find("Content-Type: text/event-stream"), std::string::npos) << stream.text;
    // The new listener must be registered before the tree changes, or the change could be missed.
    ASSERT_TRUE(waitUntil([&] { return events->listeners() == 1; }));
    // A stream opened without Last-Event-ID or since gets no catch-up event.
    EXPECT_EQ(stream.text.find("event: library"), std::string::npos) << "nothing to catch up on";
    const auto before = library.tree()->version;

    write("Movies/New (2024)/New (2024).mkv");
    ASSERT_TRUE(waitUntil([&] { return library.tree()->version > before; }));
    const std::string number = std::to_string(library.tree()->version);
    // Each change is sent with the version as its id, so a client that reconnects can say what it
    // last saw.
    EXPECT_TRUE(stream.has("id: " + number + "\nevent: library\ndata: {\"version\":" + number + "}\n\n"))
        << stream.text;
    EXPECT_TRUE(stream.has(": keep-alive\n\n", 2s)) << "an idle stream hears a comment now and then";

    struct Case {
        QByteArray target;
        QByteArray fields;
        bool caughtUp;
    };
    // The Last-Event-ID header and the since parameter act alike: an older version gets the
    // current one at once, while the current version gets nothing.
    const Case cases[] = {
        {"/library/events", "Last-Event-ID: " + QByteArray::number(qulonglong(before)) + "\r\n", true},
        {"/library/events?since=" + QByteArray::number(qulonglong(before)), {}, true},
        {"/library/events?since=" + QByteArray::fromStdString(number), {}, false},
        {"/library/events", "Last-Event-ID: " + QByteArray::fromStdString(number) + "\r\n", false},
    };
    for (const auto& c : cases) {
        EventStream again(webPort, c.target, c.fields);
        ASSERT_TRUE(again.has("retry: 2000\n\n")) << c.target.toStdString();
        if (c.caughtUp) {
            EXPECT_TRUE(again.has("id: " + number + "\nevent: library\n")) << c.target.toStdString();
        } else {
            // Time for a catch-up event to arrive, so its absence means something.
            spin(100ms);
            EXPECT_EQ(again.text.find("event: library"), std::string::npos) << c.target.toStdString();
        }
        again.close();
    }
    stream.close();
    // The aborted connection must lower the listener count back to zero.
    EXPECT_TRUE(waitUntil([&] { return events->listeners() == 0; })) << "a client that left is let go";
    EXPECT_EQ(ask("/library/events", {}, "HEAD").status, 405);
}
