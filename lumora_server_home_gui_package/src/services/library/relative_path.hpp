#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QStringList>

namespace lumora {

// A video's or folder's path relative to the chosen folder, as the web port's routes take and give
// it: '/'-separated segments, none empty, ".", ".." or holding a NUL or a '/' of its own.
struct RelativePath {
    // The path of decoded segments, or nothing when one is not allowed. No segments: "".
    static std::optional<std::string> fromSegments(const QStringList& segments);
    // A path as a whole (a query value): nothing when it starts with '/' or a segment is not allowed.
    static std::optional<std::string> fromText(std::string_view text);
    // Each segment percent-encoded, the '/' between them kept, for a URL.
    static QByteArray encoded(std::string_view path);
};

} // namespace lumora
