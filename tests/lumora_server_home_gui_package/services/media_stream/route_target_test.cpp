/*
 * Checks, table row by table row, that RouteTarget::parse splits a request target under a prefix
 * into path segments that are decoded one by one, plus query values. It also checks that
 * StreamRoute's helpers read start times and track numbers only from plain decimal text, and sorts
 * audio codecs into browser-playable and not. Each assertion prints the failing input.
 */
#include <gtest/gtest.h>

#include "services/media_stream/route_target.hpp"
#include "services/media_stream/stream_route.hpp"

using lumora::RouteTarget;
using lumora::StreamRoute;

namespace {

// The prefix must end the path or be followed by "/", so "/streamx/a.mkv" fails while "/stream"
// gives no segments. Splitting comes before decoding, so "%2F" stays inside "a/b.mkv" and ".." is
// kept as a segment. "%FF" is not UTF-8 and fails the whole target.
TEST(RouteTarget, SegmentsAreDecodedOneByOneAndTheQueryLastValueWins)
{
    struct Case {
        QByteArray target;
        std::optional<QStringList> segments;
        QString start; // the query's "start", or "-" for none
    };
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
        const auto parsed = RouteTarget::parse(c.target, "/stream");
        // ASSERT ends the test at the first accept/reject mismatch, so *c.segments below is only
        // read when it holds a value.
        ASSERT_EQ(parsed.has_value(), c.segments.has_value()) << c.target.toStdString();
        if (!parsed) continue;
        EXPECT_EQ(parsed->segments(), *c.segments) << c.target.toStdString();
        // For "start=1&start=2#f" the later 2 wins and the fragment is cut off, and query values
        // are decoded too ("1%2E5" gives "1.5").
        EXPECT_EQ(parsed->query("start").value_or("-"), c.start) << c.target.toStdString();
    }
}

TEST(StreamRoute, StartsAndTrackNumbersArePlainDecimals)
{
    const std::pair<const char*, std::optional<double>> seconds[] = {
        {"0", 0.0},
        {"5", 5.0},
        {"5.25", 5.25},
        {"007", 7.0},
        {".5", 0.5},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"1e3", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"5.5.5", std::nullopt},
        {".", std::nullopt},
        {" 5", std::nullopt},
        {"0x10", std::nullopt},
    };
    // Only digits with at most one dot pass ("007" is 7, ".5" is 0.5); signs, exponents, "nan", a
    // lone dot, spaces and hex fail.
    for (const auto& [text, value] : seconds) EXPECT_EQ(StreamRoute::parseSeconds(text), value) << text;
    const std::pair<const char*, std::optional<int>> indexes[] = {
        {"0", 0}, {"12", 12}, {"", std::nullopt}, {"-1", std::nullopt}, {"1.0", std::nullopt}, {"99999", std::nullopt},
    };
    // A dot or "-" fails an index, and "99999" is out of range.
    for (const auto& [text, value] : indexes) EXPECT_EQ(StreamRoute::parseIndex(text), value) << text;
    for (const char* codec : {"aac", "mp3"}) EXPECT_TRUE(StreamRoute::browserPlaysAudio(codec)) << codec;
    for (const char* codec : {"ac3", "eac3", "dts", "flac", "vorbis", "truehd", "opus"})
        EXPECT_FALSE(StreamRoute::browserPlaysAudio(codec)) << codec;
}

} // namespace
