/*
 * Builds a one-line description of the running operating system. On macOS it reads kernel sysctl
 * values. Elsewhere it reads the os-release file and parses its PRETTY_NAME line with a small
 * shell-style unquoter, falling back to the uname system name and release when that file or value
 * is absent. prettyName takes the file's text rather than a path, so it works on any string.
 */
#include "platform_version.hpp"

#include <fstream>
#include <sstream>

#include <sys/utsname.h>

#if defined(__APPLE__)
#include <sys/sysctl.h>
#endif

namespace lumora {

namespace {

constexpr std::string_view whitespace = " \t\r";

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(whitespace);
    // A blank or whitespace-only line gives an empty view; without this check the substr below
    // would start at npos.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(whitespace) - first + 1);
}

// A shell-quoted value: '...' is literal; "..." honours the escapes \" \\ \$ \`.
std::string unquoted(std::string_view value)
{
    if (value.empty() || (value.front() != '"' && value.front() != '\'')) return std::string(value);
    const char quote = value.front();
    std::string text;
    // An unterminated quote takes the rest of the value, and anything after the closing quote is
    // dropped: the value "a\"b"x gives a"b.
    for (std::size_t i = 1; i < value.size() && value[i] != quote; ++i) {
        // A backslash before any other character is kept as written.
        if (quote == '"' && value[i] == '\\' && i + 1 < value.size()
            && std::string_view("\"\\$`").find(value[i + 1]) != std::string_view::npos)
            ++i;
        text += value[i];
    }
    return text;
}

std::string unameText()
{
    utsname name{};
    if (uname(&name) != 0) return "Unknown";
    return std::string(name.sysname) + " " + name.release;
}

#if defined(__APPLE__)
std::string sysctlText(const char* key)
{
    char value[256] = {};
    std::size_t size = sizeof value;
    if (sysctlbyname(key, value, &size, nullptr, 0) != 0) return {};
    return std::string(value);
}
#else
std::optional<std::string> osReleasePrettyName()
{
    // The file's two standard places, in the order the os-release format prescribes.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        // A file that opens decides the result even without a PRETTY_NAME line; the second place
        // is then not read.
        if (!file) continue;
        std::stringstream contents;
        contents << file.rdbuf();
        return PlatformVersion::prettyName(contents.str());
    }
    return std::nullopt;
}
#endif

} // namespace

std::string PlatformVersion::text()
{
#if defined(__APPLE__)
    // The same text Foundation's operatingSystemVersionString gives.
    const std::string version = sysctlText("kern.osproductversion");
    // Without a product version the uname text stands in, giving for example macOS Darwin 23.1.0.
    if (version.empty()) return "macOS " + unameText();
    return "macOS Version " + version + " (Build " + sysctlText("kern.osversion") + ")";
#elif defined(__linux__)
    if (const auto name = osReleasePrettyName()) return "Linux " + *name;
    return unameText();
#else
    if (const auto name = osReleasePrettyName()) return unameText() + " " + *name;
    return unameText();
#endif
}

std::optional<std::string> PlatformVersion::prettyName(std::string_view osRelease)
{
    constexpr std::string_view key = "PRETTY_NAME=";
    std::optional<std::string> found;
    while (!osRelease.empty()) {
        // Lines split on newline only; a trailing carriage return is removed by trimmed. A last
        // line without a newline finds npos, so it takes the whole remainder and the rest becomes
        // empty, ending the loop.
        const auto end = osRelease.find('\n');
        const auto line = trimmed(osRelease.substr(0, end));
        osRelease = end == std::string_view::npos ? std::string_view() : osRelease.substr(end + 1);
        // As in a shell, the last assignment counts.
        if (line.starts_with(key)) found = unquoted(trimmed(line.substr(key.size())));
    }
    // An empty value such as PRETTY_NAME="" counts as missing, so text() falls back to uname.
    if (found && found->empty()) return std::nullopt;
    return found;
}

} // namespace lumora
