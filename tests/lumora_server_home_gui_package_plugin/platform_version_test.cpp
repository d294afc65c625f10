/*
 * Checks that PlatformVersion::prettyName takes the PRETTY_NAME value out of os-release text,
 * whether it is double-quoted, single-quoted or bare, and with CRLF endings, surrounding blanks or
 * a repeated key (the last one wins). Inside double quotes, backslash escapes are undone, but an
 * unknown one such as \x stays as written. A commented-out line, a key that only ends in
 * PRETTY_NAME, an empty value and empty text give no name.
 */
#include <gtest/gtest.h>

#include "platform_version.hpp"

using lumora::PlatformVersion;

TEST(PlatformVersion, ReadsThePrettyNameOfOsRelease)
{
    struct Case {
        std::string osRelease;
        std::optional<std::string> prettyName;
    };
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Fedora Linux 39 (Workstation Edition)'", "Fedora Linux 39 (Workstation Edition)"},
        {"PRETTY_NAME=Arch\r\n", "Arch"},
        {"PRETTY_NAME=\"A \\\"quoted\\\" \\$name\\\\ \\x\"", "A \"quoted\" $name\\ \\x"},
        {"  PRETTY_NAME=\"indented\"  \n", "indented"},
        {"PRETTY_NAME=\"first\"\nPRETTY_NAME=\"second\"", "second"},
        {"# PRETTY_NAME=\"comment\"\nNAME=x", std::nullopt},
        {"MY_PRETTY_NAME=\"other key\"", std::nullopt},
        {"PRETTY_NAME=\"\"", std::nullopt},
        {"", std::nullopt},
    };
    // Each failure prints its input text, so the failing case can be seen.
    for (const auto& c : cases) EXPECT_EQ(PlatformVersion::prettyName(c.osRelease), c.prettyName) << c.osRelease;
}
