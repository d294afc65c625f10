#pragma once

#include <string>

namespace lumora {

// One entry of a folder as the file system reports it.
struct FolderEntry {
    // Links are followed: `folder` is a folder or a link to one, `file` anything else that can be
    // reached, `link` a link whose target cannot be reached.
    enum class Kind { file, folder, link };

    // The folder's path, a separator and the entry's name.
    std::string path;
    Kind kind = Kind::file;

    bool operator==(const FolderEntry&) const = default;
};

} // namespace lumora
