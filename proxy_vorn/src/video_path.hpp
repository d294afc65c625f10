#pragma once

#include <string>
#include <string_view>

namespace lumora::proxy {

// Where a routed request path leads in the folder: the path with the prefix removed from its
// start, joined to the folder by the path rules ("." dropped, repeated and final "/" removed).
struct VideoPath {
    std::string relativePath;
    std::string filePath;
    // The relative path holds a ".." element ("/" or "\" separated): such a request is refused
    // before the file system is consulted.
    bool climbsOut = false;

    static VideoPath map(std::string_view requestPath, std::string_view folder, std::string_view prefix);
};

} // namespace lumora::proxy
