// Byte ranges, media types, dates and the log's header text.
#include "byte_ranges.hpp"
#include "content_sniffer.hpp"
#include "header_text.hpp"
#include "http_date.hpp"
#include "mime_types.hpp"

#include <gtest/gtest.h>

#include <boost/beast/http/fields.hpp>

namespace lumora::proxy {
namespace {

using Outcome = ByteRanges::Outcome;

// Each case gives the header text, the expected outcome and the expected (start, length) pairs for
// a content of `size` bytes (1000 unless set). Trace: "bytes=0-1023" clips the last position to
// 999, giving {0, 1000}. "bytes=-10" selects the last 10 bytes, so the start is 1000-10=990. In
// "bytes=1000-,0-0" the first range starts past the end and is dropped, leaving only {0, 1}.
TEST(ByteRanges, ParsesTheRangeHeaderOfAKnownSize)
{
    struct Case {
        std::string header;
        Outcome outcome;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges; // start, length
        std::uint64_t size = 1000;
    };
    // Forty digits exceed the largest 64-bit value (20 digits), so the parser must not wrap such a
    // number into a small one.
    const std::string huge(40, '9');
    const Case cases[] = {
        {"", Outcome::whole, {}},
        {"bytes=0-99", Outcome::ranges, {{0, 100}}},
        {"bytes=0-1023", Outcome::ranges, {{0, 1000}}},
        {"bytes=990-", Outcome::ranges, {{990, 10}}},
        {"bytes=-10", Outcome::ranges, {{990, 10}}},
        {"bytes=-5000", Outcome::ranges, {{0, 1000}}},
        {"bytes=990-5000", Outcome::ranges, {{990, 10}}},
        {"bytes= 0-1 , 5-6", Outcome::ranges, {{0, 2}, {5, 2}}},
        {"bytes=1000-,0-0", Outcome::ranges, {{0, 1}}},
        {"bytes=1000-", Outcome::unsatisfiable, {}},
        {"bytes=-0", Outcome::unsatisfiable, {}},
        {"bytes=", Outcome::whole, {}},
        {"bytes=5-1", Outcome::invalid, {}},
        {"bytes=a-b", Outcome::invalid, {}},
        {"bytes=--5", Outcome::invalid, {}},
        {"bytes=5", Outcome::invalid, {}},
        {"bytes 0-1", Outcome::invalid, {}},
        // The unit is case-insensitive; a unit we do not know leaves the header unused.
        {"Bytes=0-1", Outcome::ranges, {{0, 2}}},
        {"BYTES=-1", Outcome::ranges, {{999, 1}}},
        {"items=0-1", Outcome::whole, {}},
        // Numbers past 64 bits: a last position or suffix that long covers the rest of the
        // content; a first position that long lies beyond its end.
        {"bytes=0-" + huge, Outcome::ranges, {{0, 1000}}},
        {"bytes=10-" + huge + ",-" + huge, Outcome::ranges, {{10, 990}, {0, 1000}}},
        {"bytes=-" + std::string(31, '7'), Outcome::ranges, {{0, 1000}}},
        {"bytes=" + huge + "-", Outcome::unsatisfiable, {}},
        {"bytes=" + huge + "-" + huge, Outcome::unsatisfiable, {}},
        {"bytes=" + huge + "-,0-0", Outcome::ranges, {{0, 1}}},
        {"bytes=" + huge + "-5", Outcome::unsatisfiable, {}},
        // Nothing of an empty content can be selected, not even its last bytes.
        {"bytes=-5", Outcome::unsatisfiable, {}, 0},
        {"bytes=-5,0-1", Outcome::unsatisfiable, {}, 0},
        {"bytes=0-", Outcome::unsatisfiable, {}, 0},
        {"bytes=-" + huge, Outcome::unsatisfiable, {}, 0},
        {"bytes=-1", Outcome::ranges, {{0, 1}}, 1},
    };
    // The outcome uses EXPECT so the ranges are still compared after a wrong outcome. The count
    // uses ASSERT because the inner loop indexes `parsed.ranges` by the expected count.
    for (const auto& test : cases) {
        auto parsed = ByteRanges::parse(test.header, test.size);
        EXPECT_EQ(parsed.outcome, test.outcome) << test.header;
        ASSERT_EQ(parsed.ranges.size(), test.ranges.size()) << test.header;
        for (std::size_t i = 0; i < test.ranges.size(); ++i) {
            EXPECT_EQ(parsed.ranges[i].start, test.ranges[i].first) << test.header;
            EXPECT_EQ(parsed.ranges[i].length, test.ranges[i].second) << test.header;
        }
    }
    // The inclusive last position is start + length - 1 = 990 + 10 - 1 = 999, followed by the
    // total size.
    EXPECT_EQ((ByteRanges::Range{990, 10}.contentRange(1000)), "bytes 990-999/1000");
}

// Types are chosen from the leading bytes alone. Text types carry a charset and binary ones do
// not. Empty data counts as plain text, and bytes matching no known start give
// application/octet-stream.
TEST(ContentSniffer, RecognisesContainersAndText)
{
    using namespace std::string_literals;
    // The `s` suffix keeps embedded NUL bytes; a plain `const char*` literal would end at the
    // first one.
    const std::pair<std::string, const char*> cases[] = {
        {"\x00\x00\x00\x18"
         "ftypmp42\x00\x00\x00\x00"
         "mp42isom"s,
         "video/mp4"},
        {"\x00\x00\x00\x20"
         "ftypisom\x00\x00\x02\x00"
         "isomiso2avc1mp41"s,
         "video/mp4"},
        {"\x1A\x45\xDF\xA3\x9F\x42\x86\x81"s, "video/webm"},
        {"RIFF\x10\x00\x00\x00"
         "AVI LIST"s,
         "video/avi"},
        {"RIFF\x10\x00\x00\x00WAVEfmt "s, "audio/wave"},
        {"ID3\x03\x00"s, "audio/mpeg"},
        {"OggS\x00\x02"s, "application/ogg"},
        {"\x89PNG\r\n\x1A\n\x00"s, "image/png"},
        {"\xFF\xD8\xFF\xE0"s, "image/jpeg"},
        {"  \n<!DOCTYPE html><p>"s, "text/html; charset=utf-8"},
        {"<p>hi"s, "text/html; charset=utf-8"},
        {"<pre x"s, "text/plain; charset=utf-8"},
        {"<?xml version"s, "text/xml; charset=utf-8"},
        {"%PDF-1.4"s, "application/pdf"},
        {"PK\x03\x04"s, "application/zip"},
        {"\xEF\xBB\xBFhello"s, "text/plain; charset=utf-8"},
        {"plain words\n"s, "text/plain; charset=utf-8"},
        {""s, "text/plain; charset=utf-8"},
        {"\x00\x01\x02\x03\x04"s, "application/octet-stream"},
    };
    for (const auto& [data, type] : cases) EXPECT_EQ(content_sniffer::detect(data), type) << data;
}

// Glob lines are "weight:type:pattern", and "#" lines are skipped. The built-in table wins over
// globs: ".html" keeps the built-in type despite its weight-80 glob. Between the two ".mp4" globs,
// weight 50 beats 40. A text type from a glob gets a charset appended. "*.[ab]" is a bracket
// pattern, not a plain extension, so ".a" finds nothing. The extension lookup ignores case.
TEST(MimeTypes, BuiltInTableThenSystemGlobs)
{
    auto types =
        MimeTypes::fromGlobs("# comment\n80:text/x-special:*.html\n50:video/mp4:*.mp4\n50:video/x-matroska:*.mkv\n"
                             "40:video/other:*.mp4\n50:text/x-c:*.c\n50:image/x-odd:*.[ab]\n");
    EXPECT_EQ(types.typeByExtension(".mp4"), "video/mp4");
    EXPECT_EQ(types.typeByExtension(".MP4"), "video/mp4");
    EXPECT_EQ(types.typeByExtension(".mkv"), "video/x-matroska");
    EXPECT_EQ(types.typeByExtension(".html"), "text/html; charset=utf-8");
    EXPECT_EQ(types.typeByExtension(".c"), "text/x-c; charset=utf-8");
    EXPECT_EQ(types.typeByExtension(".a"), "");
    EXPECT_EQ(types.typeByExtension(""), "");
    // These are the machine's own tables, so only the "video/" prefix is required, not an exact
    // type.
    auto system = MimeTypes::loadSystem();
    for (const char* extension : {".mp4", ".webm", ".mkv", ".avi"}) {
        EXPECT_TRUE(system.typeByExtension(extension).starts_with("video/")) << extension;
    }
}

// All three accepted forms name the same instant: the fixed form, the form with full weekday and
// two-digit year, and the form with a space-padded day and the year last.
TEST(HttpDate, FormatsAndReadsTheThreeForms)
{
    EXPECT_EQ(http_date::format(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    for (const char* text :
         {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"}) {
        EXPECT_EQ(http_date::parse(text), 784111777) << text;
    }
    // Refused: empty text, a missing "GMT", trailing text, a date without time or weekday, and day
    // 32.
    for (const char* text : {"", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Nov 1994 08:49:37 GMT x", "06 Nov 1994",
                             "Sun, 32 Nov 1994 08:49:37 GMT"}) {
        EXPECT_FALSE(http_date::parse(text)) << text;
    }
    // Every year in four digits, so that what is written reads back.
    auto early = http_date::parse("Tue, 14 Nov 0023 22:13:20 GMT");
    ASSERT_TRUE(early);
    EXPECT_TRUE(http_date::format(*early).ends_with(", 14 Nov 0023 22:13:20 GMT")) << http_date::format(*early);
    EXPECT_EQ(http_date::parse(http_date::format(*early)), early);
    EXPECT_TRUE(http_date::representable(*early));
    EXPECT_FALSE(http_date::representable(253402300800)); // 1 Jan 10000
}

// The first letter and each letter after "-" are upper-cased and the rest lowered. "_" is not a
// separator, and a name containing a space is returned unchanged.
TEST(HeaderText, CanonicalNamesInSortedOrder)
{
    EXPECT_EQ(header_text::canonicalName("content-type"), "Content-Type");
    EXPECT_EQ(header_text::canonicalName("X-FORWARDED-FOR"), "X-Forwarded-For");
    EXPECT_EQ(header_text::canonicalName("user_agent"), "User_agent");
    EXPECT_EQ(header_text::canonicalName("bad name"), "bad name");

    // With no fields the text is "map[]".
    boost::beast::http::fields fields;
    EXPECT_EQ(header_text::mapText(fields), "map[]");
    fields.insert("user-agent", "curl/8");
    fields.insert("Host", "127.0.0.1:8080");
    fields.insert("x-two", "a");
    fields.insert("ACCEPT", "*/*");
    fields.insert("X-Two", "b c");
    // Names are canonicalised and sorted, and Host is left out. Values of one name join with a
    // space in insertion order, so "a" and "b c" read as "a b c".
    EXPECT_EQ(header_text::mapText(fields), "map[Accept:[*/*] User-Agent:[curl/8] X-Two:[a b c]]");
}

} // namespace
} // namespace lumora::proxy
