/*
 * Checks a '/'-separated path segment by segment, turning down any segment that could leave or
 * blur the chosen folder, and percent-encodes paths one segment at a time.
 */
#include "services/library/relative_path.hpp"

namespace lumora {

namespace {

// Empty, "." and ".." segments and any NUL byte are turned down.
bool allowed(std::string_view segment)
{
    return !segment.empty() && segment != "." && segment != ".." && segment.find('/') == std::string_view::npos
           && segment.find('\0') == std::string_view::npos;
}

} // namespace

std::optional<std::string> RelativePath::fromText(std::string_view text)
{
    // The empty text stands for the chosen folder itself and is accepted.
    if (text.empty()) return std::string();
    for (std::size_t start = 0;;) {
        const std::size_t slash = text.find('/', start);
        // "/a", "a/", "a//b" and "a/../b" each hold an empty or dot segment and give nullopt.
        if (!allowed(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)))
            return std::nullopt;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return std::string(text);
}

QByteArray RelativePath::encoded(std::string_view path)
{
    QByteArray out;
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        const auto segment =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Each segment is encoded on its own so the separators stay literal: "My Show/Ep 1.mkv"
        // gives "My%20Show/Ep%201.mkv".
        out += QByteArray(segment.data(), qsizetype(segment.size())).toPercentEncoding();
        if (slash == std::string_view::npos) break;
        out += '/';
        start = slash + 1;
    }
    return out;
}

} // namespace lumora
