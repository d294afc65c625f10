/*
 * Tests the media HTTP routes end to end. Each fixture starts a session server on a free local
 * port and copies fixture videos into a temporary folder. It then builds a MediaLibrary over the
 * served paths and mounts MediaRoutes under their prefix, so every check goes through a raw HTTP
 * exchange. The tests check that details start pending and fill in once the library settles, that
 * thumbnails are cached by their version, and that only listed videos can be reached by any
 * spelling of their path. The last test calls the library's tree and list listeners directly
 * through a series of changes, without HTTP.
 */
#include <set>

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <nlohmann/json.hpp>

#include "lumora_test/http_text.hpp"
#include "../library/tree_of.hpp"
#include "media_test_files.hpp"
#include "services/media/media_routes.hpp"
#include "services/library/served_videos.hpp"
#include "web_port/http_request_head.hpp"
#include "lumora_test/session_harness.hpp"

using lumora::MediaLibrary;
using lumora::MediaRoutes;
using namespace media_test;
using namespace lumora_test;

namespace {

class MediaRoutesTest : public SessionServerTest {
protected:
    // The nested name holds a space and a '#', so its encoded form checks that both are escaped in
    // paths and in the thumbnail URL.
    static inline const std::string kNestedFolder = "Shows/Season 1";
    static inline const std::string kNested = kNestedFolder + "/E01 #1.mkv";
    static constexpr const char* kNestedEncoded = "Shows/Season%201/E01%20%231.mkv";

    void SetUp() override
    {
        SessionServerTest::SetUp();
        // Port 0 lets the system choose a free port; webPort keeps the one actually opened, which
        // ask uses.
        const auto opened = web.open(QHostAddress::LocalHost, 0);
        ASSERT_TRUE(opened.has_value());
        webPort = *opened;
        // The paths come in copy order: good fixtures, broken fixtures, then the extra hevc copy
        // whose name holds '%' and '#'.
        paths = copyFixtures(videos, {"Holiday 100% #1.mkv"});
        served.setPaths(paths);
        // A video in a sub-folder, beside a file the tree does not list and a folder named like a video.
        ASSERT_TRUE(QDir(videos.path()).mkpath(QString::fromStdString(kNestedFolder)));
        // A directory whose name looks like a video, so the routes can be checked not to serve it.
        ASSERT_TRUE(QDir(videos.path()).mkpath("Shows/Folder.mkv"));
        for (const std::string& copy : {kNested, std::string("Shows/Unlisted.mkv")})
            ASSERT_TRUE(QFile::copy(fixtureFolder() + "/hevc.mkv", videos.filePath(QString::fromStdString(copy))));
        // The tree lists only kNested, so Shows/Unlisted.mkv exists on disk but is never served.
        served.setTree(library_test::treeOf(videos.path().toStdString(), {kNested}));
        // The nested video is appended so that paths.size() counts every served video, top-level
        // and nested.
        paths.push_back(videos.filePath(QString::fromStdString(kNested)).toStdString());
        library = std::make_shared<MediaLibrary>(options(cache.path()));
        library->setPaths(served.paths());
        routes = std::make_shared<MediaRoutes>(library, served);
        web.addRoute(MediaRoutes::kPrefix, routes);
    }

    // Each entry in fields must end with CRLF; the final CRLF added here is the blank line that
    // ends the request head.
    HttpAnswer ask(const QByteArray& target, const QByteArray& fields = {}, const QByteArray& method = "GET")
    {
        return parseAnswer(
            rawExchange(webPort, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n"));
    }

    QTemporaryDir videos, cache;
    std::vector<std::string> paths;
    lumora::ServedVideos served;
    std::shared_ptr<MediaLibrary> library;
    std::shared_ptr<MediaRoutes> routes;
    quint16 webPort = 0;
};

TEST_F(MediaRoutesTest, DetailsArePendingFirstAndThenFilledIn)
{
    // Asked before the library settles, so every served video still counts as pending.
    HttpAnswer first = ask("/media/details");
    ASSERT_EQ(first.status, 200);
    auto early = nlohmann::json::parse(first.body);
    EXPECT_EQ(early["pending"], paths.size());
    EXPECT_EQ(early["videos"]["hevc.mkv"],
              nlohmann::json::parse(R"({"state":"pending","duration":null,"video":null,"thumbnail":null})"));

    ASSERT_TRUE(settled(*library));
    // Brotli is offered first, but the answer is expected in gzip, so the body is gunzipped before
    // it is parsed.
    const HttpAnswer all = ask("/media/details", "Accept-Encoding: br, gzip;q=0.8\r\n");
    ASSERT_EQ(all.status, 200);
    EXPECT_EQ(all.field("content-type"), "application/json");
    EXPECT_EQ(all.field("content-encoding"), "gzip");
    EXPECT_EQ(all.field("x-content-type-options"), "nosniff");
    EXPECT_EQ(all.field("referrer-policy"), "no-referrer");
    EXPECT_TRUE(all.field("content-security-policy").starts_with("default-src 'none'"));
    const auto details = nlohmann::json::parse(gunzip(all.body));
    EXPECT_EQ(details["pending"], 0);
    EXPECT_EQ(details["videos"].size(), paths.size());

    const auto& mkv = details["videos"]["h264_ac3.mkv"];
    EXPECT_EQ(mkv["state"], "ready");
    EXPECT_EQ(mkv["container"], "matroska");
    EXPECT_EQ(mkv["video"]["codec"], "h264");
    EXPECT_EQ(mkv["audio"], nlohmann::json::parse(R"([{"codec":"ac3","channels":6,"language":"eng"}])"));
    EXPECT_EQ(mkv["subtitles"],
              nlohmann::json::parse(R"([{"codec":"subrip","text":true,"language":"fre","title":"French"}])"));
    // A broken fixture, once read, is "unknown" and keeps the same null fields as a pending one.
    EXPECT_EQ(details["videos"]["random.mp4"],
              nlohmann::json::parse(R"({"state":"unknown","duration":null,"video":null,"thumbnail":null})"));
    const std::string holiday = details["videos"]["Holiday 100% #1.mkv"]["thumbnail"];
    // In the thumbnail URL, space becomes %20, '%' becomes %25 and '#' becomes %23, followed by a
    // version query.
    EXPECT_TRUE(holiday.starts_with("/media/thumbnail/Holiday%20100%25%20%231.mkv?v=")) << holiday;

    // One video's details, by its encoded name, are the same object.
    for (const std::string name : {"h264_ac3.mkv", "random.mp4", "Holiday 100% #1.mkv"}) {
        // No Accept-Encoding is sent here, so the single-video body is parsed as is.
        const HttpAnswer one = ask("/media/details/" + QUrl::toPercentEncoding(QString::fromStdString(name)));
        ASSERT_EQ(one.status, 200) << name;
        EXPECT_EQ(nlohmann::json::parse(one.body), details["videos"][name]) << name;
    }
}

TEST_F(MediaRoutesTest, ThumbnailsAreCachedForGoodUnderTheirVersionAndNothingElseIsReachable)
{
    ASSERT_TRUE(settled(*library));
    const std::string url = routes->thumbnailUrl(paths[0]);
    // The version is everything after "?v=": for "/media/thumbnail/x.mkv?v=abc" it is "abc", and
    // the ETag is that value in quotes.
    const std::string version = url.substr(url.find("?v=") + 3);
    const HttpAnswer picture = ask(QByteArray::fromStdString(url));
    ASSERT_EQ(picture.status, 200);
    EXPECT_EQ(picture.field("content-type"), "image/jpeg");
    EXPECT_EQ(picture.field("etag"), "\"" + version + "\"");
    EXPECT_EQ(picture.field("cache-control"), "max-age=31536000, immutable");
    EXPECT_TRUE(picture.body.starts_with("\xff\xd8\xff"));

    struct Case {
        QByteArray method;
        QByteArray target;
        QByteArray fields;
        int status;
        std::string cacheControl; // "" when not checked
    };
    // Without a query, or with a stale version, the picture is still served but marked no-cache;
    // only the current version gets the immutable header.
    const QByteArray bare = QByteArray::fromStdString(url.substr(0, url.find('?')));
    // An If-None-Match list matches when any entry equals the ETag, even on the bare URL. Dot
    // segments (plain or encoded), encoded slashes, a NUL, an invalid byte, an unlisted sub-path
    // and the bare prefixes all answer 404.
    const std::vector<Case> cases = {
        {"GET", bare, "", 200, "no-cache"},
        {"GET", bare + "?v=old", "", 200, "no-cache"},
        {"GET", QByteArray::fromStdString(url), "If-None-Match: \"" + QByteArray::fromStdString(version) + "\"\r\n",
         304, "max-age=31536000, immutable"},
        {"GET", bare, "If-None-Match: \"other\", \"" + QByteArray::fromStdString(version) + "\"\r\n", 304, ""},
        {"HEAD", QByteArray::fromStdString(url), "", 200, ""},
        {"GET", "/media/thumbnail/random.mp4", "", 404, ""},
        {"GET", "/media/thumbnail/not%20listed.mkv", "", 404, ""},
        {"GET", "/media/details/not%20listed.mkv", "", 404, ""},
        {"GET", "/media/details/..", "", 404, ""},
        {"GET", "/media/details/%2e%2e", "", 404, ""},
        {"GET", "/media/details/..%2Fhevc.mkv", "", 404, ""},
        {"GET", "/media/thumbnail/..%2f..%2fhevc.mkv", "", 404, ""},
        {"GET", "/media/thumbnail/sub/hevc.mkv", "", 404, ""},
        {"GET", "/media/details/hevc.mkv%00", "", 404, ""},
        {"GET", "/media/details/%FF.mkv", "", 404, ""},
        {"GET", "/media", "", 404, ""},
        {"GET", "/media/thumbnails", "", 404, ""},
        {"POST", "/media/details", "Content-Length: 0\r\n", 405, ""},
        {"DELETE", bare, "", 405, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method.toStdString() + " " + c.target.toStdString());
        HttpAnswer answer = ask(c.target, c.fields, c.method);
        EXPECT_EQ(answer.status, c.status);
        if (!c.cacheControl.empty()) EXPECT_EQ(answer.field("cache-control"), c.cacheControl);
        if (c.status == 405) EXPECT_EQ(answer.field("allow"), "GET, HEAD");
        // HEAD and 304 answers carry no body, but HEAD's content-length still equals the full
        // picture's size.
        if (c.method == "HEAD" || c.status == 304) EXPECT_TRUE(answer.body.empty());
        if (c.method == "HEAD") EXPECT_EQ(answer.field("content-length"), std::to_string(picture.body.size()));
    }
}

TEST_F(MediaRoutesTest, AVideoInASubFolderIsFoundByItsRelativePathAndNothingOutsideTheListIs)
{
    ASSERT_TRUE(settled(*library));
    const auto all = nlohmann::json::parse(ask("/media/details").body);
    const auto& nested = all["videos"][kNested];
    EXPECT_EQ(nested["state"], "ready");
    const std::string thumbnail = nested["thumbnail"];
    EXPECT_TRUE(thumbnail.starts_with(std::string("/media/thumbnail/") + kNestedEncoded + "?v=")) << thumbnail;
    const HttpAnswer one = ask(QByteArray("/media/details/") + kNestedEncoded);
    ASSERT_EQ(one.status, 200);
    EXPECT_EQ(nlohmann::json::parse(one.body), nested);
    const HttpAnswer picture = ask(QByteArray::fromStdString(thumbnail));
    ASSERT_EQ(picture.status, 200);
    EXPECT_TRUE(picture.body.starts_with("\xff\xd8\xff"));

    // The nested video's full disk path, percent-encoded with '/' left as is; it is also tried
    // with an extra leading slash.
    const QByteArray absolute = QUrl::toPercentEncoding(videos.filePath(QString::fromStdString(kNested)), "/");
    for (const QByteArray route : {"/media/details/", "/media/thumbnail/"}) {
        // Each entry names the nested video or a neighbour another way: a dot segment, encoded
        // slashes, a trailing NUL, a doubled or trailing slash, an absolute path, its folders, a
        // folder named like a video, an unlisted file or the bare file name. All must answer 404
        // on both routes.
        for (const QByteArray path : {
                 QByteArray("Shows/Season%201/../Season%201/E01%20%231.mkv"),
                 QByteArray("Shows%2FSeason%201%2FE01%20%231.mkv"),
                 QByteArray("Shows/Season%201/E01%20%231.mkv%00"),
                 QByteArray("Shows/Season%201//E01%20%231.mkv"),
                 QByteArray("Shows/Season%201/E01%20%231.mkv/"),
                 absolute,
                 "/" + absolute,
                 QByteArray("Shows"),
                 QByteArray("Shows/Season%201"),
                 QByteArray("Shows/Folder.mkv"),
                 QByteArray("Shows/Unlisted.mkv"),
                 QByteArray("E01%20%231.mkv"),
             })
            EXPECT_EQ(ask(route + path).status, 404) << (route + path).toStdString();
    }
}

TEST(MediaRoutesFollow, TheDetailsKeepToTheListedVideosThroughEveryChange)
{
    QTemporaryDir videos, cache;
    const std::string root = videos.path().toStdString();
    const std::string in = root + "/";
    // One real film in a sub-folder and one at the top level; the other videos are names only,
    // whose details are soon known to be unknown. A video the details know nothing of is pending.
    ASSERT_TRUE(QDir(videos.path()).mkpath("Shows/S1"));
    const std::string film = "Shows/S1/Film.mkv";
    ASSERT_TRUE(QFile::copy(fixtureFolder() + "/hevc.mkv", QString::fromStdString(in + film)));
    ASSERT_TRUE(QFile::copy(fixtureFolder() + "/hevc.mkv", QString::fromStdString(root + "/Top.mkv")));
    auto library = std::make_shared<MediaLibrary>(options(cache.path()));
    // Listeners bound to the library, which the test calls itself in place of a library service.
    const auto followTree = MediaRoutes::followTree(library);
    const auto followList = MediaRoutes::followVideoLists(library);
    // The library tells a copy of each listener, each time.
    const auto tell = [](auto listener, const auto& what) { listener(what); };

    struct Step {
        const char* what;
        std::vector<std::string> tree;
        std::vector<std::string> top;
        bool rewriteFilm = false;
    };
    // Only film and Top.mkv exist on disk; every other name is never found, so its details settle
    // as unknown.
    const std::vector<Step> steps{
        {"the first tree and list", {film, "Shows/S1/E01.mkv", "Shows/S2/E01.mkv"}, {"Top.mkv", "b.mkv"}},
        {"a video added", {film, "Shows/S1/E01.mkv", "Shows/S1/E02.mkv", "Shows/S2/E01.mkv"}, {"Top.mkv", "b.mkv"}},
        {"a folder gone, a top-level video gone", {film, "Shows/S1/E01.mkv", "Shows/S1/E02.mkv"}, {"Top.mkv"}},
        {"the film rewritten in place", {film, "Shows/S1/E01.mkv", "Shows/S1/E02.mkv"}, {"Top.mkv"}, true},
        {"a video moved", {film, "Shows/S1/E01.mkv", "New/E02.mkv"}, {"Top.mkv", "c.mkv"}},
        {"nothing below the top", {}, {"Top.mkv"}},
    };
    std::shared_ptr<const lumora::LibraryTreeSnapshot> tree;
    std::set<std::string> listedBefore;
    bool rewritten = false;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.rewriteFilm) {
            QFile::remove(QString::fromStdString(in + film));
            ASSERT_TRUE(QFile::copy(fixtureFolder() + "/" + QString::fromStdString(brokenFixtures()[0]),
                                    QString::fromStdString(in + film)));
        }
        // The previous tree is handed to treeOf, and the result is copied into a mutable snapshot
        // so the rewrite step can edit it.
        auto next = std::make_shared<lumora::LibraryTreeSnapshot>(*library_test::treeOf(root, step.tree, tree));
        if (step.rewriteFilm) {
            // The reader finds the film's new size.
            auto folder = std::make_shared<lumora::LibraryTreeSnapshot::Folder>(*next->folders.at("Shows/S1"));
            for (auto& video : folder->videos)
                if (video.path == film) video.size = QFileInfo(QString::fromStdString(in + film)).size();
            next->folders["Shows/S1"] = std::move(folder);
            next->sortAll();
        }
        tree = next;
        tell(followTree, tree);
        lumora::LibraryService::Listing listing;
        auto top = std::make_shared<lumora::LibraryService::VideoFiles>();
        // Each top-level entry is built from its absolute path with fixed placeholder values for
        // its other fields.
        for (const auto& name : step.top) top->emplace_back(in + name, 1, 0, "");
        listing.videos = top;
        tell(followList, listing);
        ASSERT_TRUE(settled(*library));

        // This step's listed set is the union of its top-level and tree paths, as absolute paths.
        std::set<std::string> listed;
        for (const auto& path : step.top) listed.insert(in + path);
        for (const auto& path : step.tree) listed.insert(in + path);
        for (const auto& path : listed)
            EXPECT_NE(library->details(path).state, lumora::MediaDetails::State::pending) << path;
        // A video dropped from both lists must read pending again, meaning the library no longer
        // holds its details.
        for (const auto& path : listedBefore)
            if (!listed.contains(path))
                EXPECT_EQ(library->details(path).state, lumora::MediaDetails::State::pending) << path;
        EXPECT_EQ(library->details(root + "/Top.mkv").state, lumora::MediaDetails::State::ready);
        // The film is read again once it was rewritten (it is pending only once it is looked at).
        rewritten = rewritten || step.rewriteFilm;
        const auto filmState = [&] { return library->details(in + film).state; };
        // After the rewrite the film holds a broken fixture, so a fresh read gives unknown; in the
        // last step the tree is empty and the film is not checked.
        if (rewritten && !step.tree.empty())
            EXPECT_TRUE(lumora_test::waitUntil([&] { return filmState() == lumora::MediaDetails::State::unknown; }));
        else if (!step.tree.empty())
            EXPECT_EQ(filmState(), lumora::MediaDetails::State::ready);
        listedBefore = std::move(listed);
    }
}

} // namespace
