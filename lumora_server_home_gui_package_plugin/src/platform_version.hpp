#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// The operating system's name followed by its human-readable version text, as the system reports
// it: "Linux Debian GNU/Linux 12 (bookworm)", "macOS Version 14.1 (Build 23B74)".
class PlatformVersion {
public:
    static std::string text();

    // The PRETTY_NAME of an os-release file (shell-style KEY=VALUE lines, the value optionally
    // quoted), or nothing when it is missing or empty.
    static std::optional<std::string> prettyName(std::string_view osRelease);
};

} // namespace lumora
