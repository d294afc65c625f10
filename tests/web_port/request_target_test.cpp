/*
 * Checks RequestTarget::parse and what a parsed target gives: segments under a prefix, the path,
 * the form, query values, and paths relative to a folder as text or bytes. Each test runs a table
 * and names the target in every failure message.
 */
#include <gtest/gtest.h>

#include "web_port/request_target.hpp"

using lumora::RequestTarget;

namespace {

TEST(RequestTarget, SegmentsAreDecodedOneByOneAndTheQueryLastValueWins)
{
    struct Case {
        QByteArray target;
        std::optional<QStringList> segments;
        QString start; // the query's "start", or "-" for none
    };
    // "%2F" is decoded inside its segment, so "a/b.mkv" stays one segment. ".." is kept as a
    // segment here. "%FF" is not UTF-8, so there are no segments. "/streamx" is not under
    // "/stream".
    const Case cases[] = {
        {"/stream/Big%20Film.mkv?start=5", QStringList{"Big Film.mkv"}, "5"},
        {"/stream/a%2Fb.mkv", QStringList{"a/b.mkv"}, "-"},
        {"/stream/../x.mkv?start=1&start=2#f", QStringList{"..", "x.mkv"}, "2"},
        {"/stream/F%C3%A9e.mkv?start=1%2E5", QStringList{QString::fromUtf8("Fée.mkv")}, "1.5"},
        {"/stream", QStringList{}, "-"},
        {"/streamx/a.mkv", std::nullopt, "-"},
        {"/stream/%FF.mkv", std::nullopt, "-"},
        {"/other/a.mkv", std::nullopt, "-"},
    };
    for (const auto& c : cases) {
        const auto parsed = RequestTarget::parse(c.target);
        // Every target here parses; only segmentsUnder is expected to fail.
        ASSERT_TRUE(parsed.has_value()) << c.target.toStdString();
        const auto segments = parsed->segmentsUnder("/stream");
        ASSERT_EQ(segments.has_value(), c.segments.has_value()) << c.target.toStdString();
        if (!segments) continue;
        EXPECT_EQ(*segments, *c.segments) << c.target.toStdString();
        // Query values are checked only for targets with segments, since the others are skipped
        // above.
        EXPECT_EQ(parsed->queryValue("start").value_or("-"), c.start) << c.target.toStdString();
    }
}

TEST(RequestTarget, FormsGiveThePathAndTheQueryWithoutTheFragment)
{
    struct Case {
        QByteArray target;
        std::optional<QByteArray> path; // nothing: not a target of a form that names a path
        bool originForm;
        QString x; // the query's "x", or "-" for none
    };
    // In a query, "+" reads as a space and a bare "x" gives an empty value. A "?" after "#"
    // belongs to the fragment. An absolute target yields its path, with "/" when it has none. The
    // asterisk and authority forms do not parse.
    const Case cases[] = {
        {"/", "/", true, "-"},
        {"/a%20b/c?x=1+2#top", "/a%20b/c", true, "1 2"},
        {"/a#f?x=1", "/a", true, "-"},
        {"/a?x=%FF&x=2", "/a", true, "2"},
        {"/a?x", "/a", true, ""},
        {"http://127.0.0.1:8470/media/a?x=3", "/media/a", false, "3"},
        {"http://127.0.0.1", "/", false, "-"},
        {"*", std::nullopt, true, "-"},
        {"127.0.0.1:443", std::nullopt, true, "-"},
    };
    for (const auto& c : cases) {
        const auto parsed = RequestTarget::parse(c.target);
        ASSERT_EQ(parsed.has_value(), c.path.has_value()) << c.target.toStdString();
        if (!parsed) continue;
        EXPECT_EQ(parsed->path(), *c.path) << c.target.toStdString();
        EXPECT_EQ(parsed->isOriginForm(), c.originForm) << c.target.toStdString();
        EXPECT_EQ(parsed->queryValue("x").value_or("-"), c.x) << c.target.toStdString();
    }
}

TEST(RequestTarget, PrefixesMatchWholeSegmentsAndRelativePathsRefuseWhatLeavesTheFolder)
{
    struct Case {
        QByteArray target;
        bool under; // under "/files"
        std::optional<QString> relativePath;
        std::optional<std::string> bytes; // the same path as bytes, UTF-8 or not
    };
    // The relative path is refused when it is empty, ends in a slash, or holds an encoded slash, a
    // NUL, an empty segment or a dot segment, even an encoded one. Bytes still come back for
    // "%FF", which is not UTF-8. Cases with three values expect no bytes.
    const Case cases[] = {
        {"/files/Shows/Some%20Show/E01.mkv", true, "Shows/Some Show/E01.mkv", "Shows/Some Show/E01.mkv"},
        {"/files/F%C3%A9e.mkv?v=1", true, QString::fromUtf8("Fée.mkv"), "Fée.mkv"},
        {"/files", true, std::nullopt},
        {"/files/", true, std::nullopt},
        {"/filesx/a.mkv", false, std::nullopt},
        {"/files/a%2Fb.mkv", true, std::nullopt},
        {"/files/a%00.mkv", true, std::nullopt},
        {"/files/../etc/passwd", true, std::nullopt},
        {"/files/a/%2E%2E/b.mkv", true, std::nullopt},
        {"/files/./a.mkv", true, std::nullopt},
        {"/files//a.mkv", true, std::nullopt},
        {"/files/a/", true, std::nullopt},
        {"/files/%2Fetc%2Fpasswd", true, std::nullopt},
        {"/files/%FF.mkv", true, std::nullopt, "\xff.mkv"},
        {"/files/a%5Cb%25%23%3F.mkv", true, "a\\b%#?.mkv", "a\\b%#?.mkv"},
        {"/files/a/%FF%00.mkv", true, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = RequestTarget::parse(c.target);
        ASSERT_TRUE(parsed.has_value()) << c.target.toStdString();
        EXPECT_EQ(parsed->isUnder("/files"), c.under) << c.target.toStdString();
        // A trailing slash on the prefix changes nothing.
        EXPECT_EQ(parsed->isUnder("/files/"), c.under) << c.target.toStdString();
        EXPECT_EQ(parsed->relativePathUnder("/files"), c.relativePath) << c.target.toStdString();
        EXPECT_EQ(parsed->relativeBytesUnder("/files"), c.bytes) << c.target.toStdString();
    }
    // Every parsed path begins with "/", so everything is under it.
    EXPECT_TRUE(RequestTarget::parse("/anything/at/all")->isUnder("/"));
}

} // namespace
