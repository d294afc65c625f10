#pragma once

#include <optional>
#include <string>

namespace lumora::proxy {

// The HTML page listing a folder: one link per entry in name order, folders with a final "/",
// names escaped for HTML and percent-encoded in the links.
class FolderListing {
public:
    // Reads the open folder `fd` (which stays open); nothing when it cannot be read.
    static std::optional<std::string> html(int fd);
};

} // namespace lumora::proxy
