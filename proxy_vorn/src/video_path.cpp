/*
 * Splits a routed request path into the part after the prefix and the matching file path under the
 * folder, and marks a relative part that holds a ".." element.
 */
#include "video_path.hpp"

#include "url_path.hpp"

namespace lumora::proxy {

VideoPath VideoPath::map(std::string_view requestPath, std::string_view folder, std::string_view prefix)
{
    VideoPath result;
    std::string_view relative = requestPath;
    // A path that does not start with the prefix is used whole as the relative part.
    if (relative.starts_with(prefix)) relative.remove_prefix(prefix.size());
    result.relativePath = std::string(relative);
    result.filePath = url_path::join(folder, relative);
    result.climbsOut = url_path::containsDotDot(relative);
    return result;
}

} // namespace lumora::proxy
