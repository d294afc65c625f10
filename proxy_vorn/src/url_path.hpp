#pragma once

#include <optional>
#include <string>
#include <string_view>

// Path texts of URLs and of the file system, with the same rules on every platform:
// "/" separates elements, "." and ".." are resolved lexically.
namespace lumora::proxy::url_path {

// Decodes %XX escapes ("+" stays "+"); nothing when an escape is malformed.
std::optional<std::string> percentDecode(std::string_view text);

// Escapes a path for a URL: unreserved characters and $&+,/:;=@ stay as they are.
std::string escapePath(std::string_view path);

// Shortest equivalent path: repeated "/" collapsed, "." dropped, "x/.." removed, ".." at the
// root dropped; "." for an empty result.
std::string clean(std::string_view path);

// A request path as routed: rooted, cleaned, with its final "/" kept.
std::string cleanRequestPath(std::string_view path);

// The two paths joined by one "/" and cleaned; an empty part is left out.
std::string join(std::string_view folder, std::string_view relative);

// Whether an element of the path, separated by "/" or "\", is "..".
bool containsDotDot(std::string_view path);

// Whether the cleaned `path` names `folder` (already cleaned) or something below it.
bool isInside(std::string_view folder, std::string_view path);

// The last element of a path ("" for "/").
std::string_view baseName(std::string_view path);

// The extension of the last element, with its dot ("" when there is none).
std::string_view extension(std::string_view path);

// Text safe inside HTML text and attribute values.
std::string htmlEscape(std::string_view text);

} // namespace lumora::proxy::url_path
