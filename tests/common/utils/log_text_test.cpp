/*
 * Tests logSafe, which turns arbitrary text into something a log line can hold. Printable text
 * passes unchanged, including non-ASCII UTF-8, backslashes and quotes. Line breaks, tabs, C0 bytes
 * and DEL, C1 controls, line and paragraph separators, and bytes that are not valid UTF-8 are
 * written out as escapes. A length limit cuts long values with a marker that counts the bytes left
 * out.
 */
#include <string>

#include <gtest/gtest.h>

#include "utils/log_text.hpp"

using lumora::logSafe;

TEST(LogSafe, WritesOutWhatCouldForgeALineOrDriveTheTerminal)
{
    struct Case {
        const char* name;
        std::string text;
        std::string logged;
    };
    const Case cases[] = {
        {"plain text", "createRoom", "createRoom"},
        {"non-ASCII stays", "Ünïcode 映画 🎬", "Ünïcode 映画 🎬"},
        {"backslashes and quotes stay", R"({"a":"b\"c\\n"})", R"({"a":"b\"c\\n"})"},
        {"a forged line", "x\n\x1b[38;5;12m[I]\x1b[0m  Client 1 connected.",
         "x\\n\\x1B[38;5;12m[I]\\x1B[0m  Client 1 connected."},
        {"carriage return and tab", "a\rb\tc", "a\\rb\\tc"},
        {"NUL, other C0 and DEL", std::string("\0\x01\x1f\x7f", 4), "\\x00\\x01\\x1F\\x7F"},
        {"C1 controls", "a\u0085b\u009b", "a\\u0085b\\u009B"},
        {"line and paragraph separators", "a\u2028b\u2029", "a\\u2028b\\u2029"},
        {"bytes that are not UTF-8", "a\xff\xc3(\xed\xa0\x80", "a\\xFF\\xC3(\\xED\\xA0\\x80"},
        {"an overlong slash", "\xc0\xaf", "\\xC0\\xAF"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(logSafe(c.text), c.logged) << c.name;
}

TEST(LogSafe, CutsALongValueWithAVisibleMarker)
{
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        std::string logged;
    };
    // The marker counts input bytes not written. In the half-character case nine letters fit, but
    // the two-byte é would reach byte 11, so é and z, 3 bytes, are left. Six newlines escape to
    // two bytes each, so five fill 10 and one is left.
    const Case cases[] = {
        {"at the limit", std::string(10, '7'), 10, std::string(10, '7')},
        {"one byte over", std::string(11, '7'), 10, std::string(10, '7') + "… (1 more byte)"},
        {"a megabyte number", std::string(1 << 20, '9'), 1000,
         std::string(1000, '9') + "… (" + std::to_string((1 << 20) - 1000) + " more bytes)"},
        // The limit counts what is written, and a character is never split.
        {"escapes count as written", std::string(6, '\n'), 10, "\\n\\n\\n\\n\\n… (1 more byte)"},
        {"no half character",
         "abcdefghi"
         "é"
         "z",
         10, "abcdefghi… (3 more bytes)"},
        {"no half escape", "abcdefgh\x01", 10, "abcdefgh… (1 more byte)"},
    };
    for (const auto& c : cases) EXPECT_EQ(logSafe(c.text, c.limit), c.logged) << c.name;
    EXPECT_EQ(lumora::kLogTextLimit, 1000u);
}
