// Path cleaning, routing and the request path -> file path mapping.
#include "router.hpp"
#include "url_path.hpp"
#include "video_path.hpp"

#include <gtest/gtest.h>

namespace lumora::proxy {
namespace {

TEST(UrlPath, CleanFollowsThePathRules)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "."},
        {"/", "/"},
        {"a/b/", "a/b"},
        {"//a//b", "/a/b"},
        {"/a/./b/.", "/a/b"},
        {"/a/../b", "/b"},
        {"/../a", "/a"},
        {"../a/..", ".."},
        {"a/../../b", "../b"},
        {"/a/b/../../..", "/"},
        {"a\\..\\b", "a\\..\\b"},
    };
    for (const auto& [path, cleaned] : cases) EXPECT_EQ(url_path::clean(path), cleaned) << path;
}

// The expected results show a final slash surviving cleaning, as in "/a/b/./" giving "/a/b/",
// while a final ".." still removes an element and leaves no slash ("/a/b/.." gives "/a"); an empty
// path becomes the root "/".
TEST(UrlPath, RequestPathsKeepTheirFinalSlash)
{
    EXPECT_EQ(url_path::cleanRequestPath(""), "/");
    EXPECT_EQ(url_path::cleanRequestPath("a/b/"), "/a/b/");
    EXPECT_EQ(url_path::cleanRequestPath("/a/b/./"), "/a/b/");
    EXPECT_EQ(url_path::cleanRequestPath("/a/b/.."), "/a");
}

TEST(UrlPath, DotDotIsFoundWithEitherSeparator)
{
    // ".." counts only as a whole element, bounded by the string's ends or by either '/' or '\\',
    // in any mix of the two.
    for (const char* path : {"..", "../a", "a/..", "..\\a", "a\\..\\b", "a/..\\b"}) {
        EXPECT_TRUE(url_path::containsDotDot(path)) << path;
    }
    // Dots that share an element with other characters, as in "a..b", "..." or "..a", are ordinary
    // names and do not count.
    for (const char* path : {"", "a..b", "...", "..a/b", "a/b..", ".a./.b."}) {
        EXPECT_FALSE(url_path::containsDotDot(path)) << path;
    }
}

TEST(UrlPath, DecodingAndEscaping)
{
    // '+' stays a plus sign rather than becoming a space.
    EXPECT_EQ(url_path::percentDecode("/My%20Movie+1.mp4"), "/My Movie+1.mp4");
    // Hex digits match in either case, and escapes may produce dots, slashes, backslashes and even
    // a NUL byte, so the decoded text can hold separators and ".." that the raw target did not
    // show.
    EXPECT_EQ(url_path::percentDecode("%2e%2E%2f%5C%00"), std::string("../\\\0", 5));
    // A '%' without two following hex digits, whether cut short or not hex, makes decoding fail as
    // a whole.
    EXPECT_FALSE(url_path::percentDecode("%"));
    EXPECT_FALSE(url_path::percentDecode("a%2"));
    EXPECT_FALSE(url_path::percentDecode("%zz"));
    // '/' and the characters ":@$&+,;=~" stay as they are; space, '%', '?', '#' and each byte of a
    // non-ASCII character (é is the two UTF-8 bytes C3 A9) become %XX escapes.
    EXPECT_EQ(url_path::escapePath("/a b/100%?#é:@$&+,;=~"), "/a%20b/100%25%3F%23%C3%A9:@$&+,;=~");
}

TEST(Router, RoutesRequestTargetsToTheHandler)
{
    using Kind = Router::Route::Kind;
    struct Case {
        const char* target;
        Kind kind;
        const char* expected; // the handler's path, or the redirect's location
    };
    // A target whose decoded path is already clean goes to the handler without its query; one that
    // cleaning changes is redirected to the cleaned, re-escaped path with its query kept, so
    // escaped ".." such as "%2e%2e" or "..%2F" leads out of the prefix by redirect. Backslashes
    // are not separators here and reach the handler, an absolute URL is routed by its path alone,
    // and a bad escape or a target not starting with '/' is malformed.
    const Case cases[] = {
        {"/abc/video/", Kind::handler, "/abc/video/"},
        {"/abc/video/My%20Movie.mp4", Kind::handler, "/abc/video/My Movie.mp4"},
        {"/abc/video/sub/clip.mp4?t=1", Kind::handler, "/abc/video/sub/clip.mp4"},
        {"/abc/video", Kind::redirect, "/abc/video/"},
        {"/abc/video?x=1", Kind::redirect, "/abc/video/?x=1"},
        {"/abc/./video", Kind::redirect, "/abc/video/"},
        {"/abc/video/../secret.txt", Kind::redirect, "/abc/secret.txt"},
        {"/abc/video/%2e%2e/secret.txt", Kind::redirect, "/abc/secret.txt"},
        {"/abc/video/..%2Fsecret.txt", Kind::redirect, "/abc/secret.txt"},
        {"/abc/video//etc/passwd", Kind::redirect, "/abc/video/etc/passwd"},
        {"/abc/video/a/./b", Kind::redirect, "/abc/video/a/b"},
        {"/abc/video/My%20Movie.mp4/.", Kind::redirect, "/abc/video/My%20Movie.mp4"},
        {"/abc/video/..\\secret.txt", Kind::handler, "/abc/video/..\\secret.txt"},
        {"http://host:1/abc/video/a.mp4", Kind::handler, "/abc/video/a.mp4"},
        {"/other/file.mp4", Kind::notFound, ""},
        {"/abc/videos", Kind::notFound, ""},
        {"/abc/video/%zz", Kind::malformed, ""},
        {"abc/video/", Kind::malformed, ""},
        {"*", Kind::serverWide, ""},
    };
    Router router("/abc/video/");
    for (const auto& test : cases) {
        auto route = router.route(test.target);
        EXPECT_EQ(route.kind, test.kind) << test.target;
        if (test.kind == Kind::handler) {
            EXPECT_EQ(route.path, test.expected) << test.target;
        }
        if (test.kind == Kind::redirect) {
            EXPECT_EQ(route.location, test.expected) << test.target;
        }
    }
}

TEST(Router, APrefixWithoutFinalSlashCoversOnlyItself)
{
    // With no final slash the prefix matches only the exact path, so even "/video/" is not found.
    Router router("/video");
    EXPECT_EQ(router.route("/video").kind, Router::Route::Kind::handler);
    EXPECT_EQ(router.route("/video/").kind, Router::Route::Kind::notFound);
    EXPECT_EQ(router.route("/video/a.mp4").kind, Router::Route::Kind::notFound);
}

TEST(VideoPath, MapsTheRelativePathIntoTheFolder)
{
    struct Case {
        const char* path;
        const char* relative;
        const char* file;
        bool climbsOut;
    };
    // The relative path is what follows the prefix, or the whole path when it lies outside the
    // prefix, and the folder's final slash is not doubled when joining; climbsOut is set by ".."
    // between backslashes, which routing leaves untouched.
    const Case cases[] = {
        {"/abc/video/", "", "/srv/videos", false},
        {"/abc/video/My Movie.mp4", "My Movie.mp4", "/srv/videos/My Movie.mp4", false},
        {"/abc/video/sub/clip.mp4", "sub/clip.mp4", "/srv/videos/sub/clip.mp4", false},
        {"/abc/video/..\\secret.txt", "..\\secret.txt", "/srv/videos/..\\secret.txt", true},
        {"/abc/video/a\\..\\..\\b", "a\\..\\..\\b", "/srv/videos/a\\..\\..\\b", true},
        {"/elsewhere/x", "/elsewhere/x", "/srv/videos/elsewhere/x", false},
    };
    for (const auto& test : cases) {
        auto mapped = VideoPath::map(test.path, "/srv/videos/", "/abc/video/");
        EXPECT_EQ(mapped.relativePath, test.relative) << test.path;
        EXPECT_EQ(mapped.filePath, test.file) << test.path;
        EXPECT_EQ(mapped.climbsOut, test.climbsOut) << test.path;
    }
}

} // namespace
} // namespace lumora::proxy
