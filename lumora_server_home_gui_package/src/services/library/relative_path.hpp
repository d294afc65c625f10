#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>

namespace lumora {

// A folder's or video's path relative to the chosen folder, as the library's routes take it from a
// query and give it in links: '/'-separated segments, none empty, ".", ".." or holding a NUL.
// (Paths in a request's own path are read by RequestTarget::relativePathUnder.)
struct RelativePath {
    // A path as a whole (a query value): nothing when it starts with '/' or a segment is not allowed.
    static std::optional<std::string> fromText(std::string_view text);
    // Each segment percent-encoded, the '/' between them kept, for a URL.
    static QByteArray encoded(std::string_view path);
};

} // namespace lumora
