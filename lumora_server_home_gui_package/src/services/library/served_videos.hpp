#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QString>

namespace lumora {

struct LibraryTreeSnapshot;

// The videos the library lists now, found by their path relative to the chosen folder: the top
// level's (whose relative path is the file's name, as the video link ends) and every one in the
// sub-folders. Paths are bytes as the file system has them, UTF-8 or not. The web port's routes
// answer only for these files, so a request can never reach anything else on the disk.
class ServedVideos {
public:
    using Listener = std::function<void()>;

    // Replaces the top level's list with these full paths; listeners hear of it only when the
    // whole list changed.
    void setPaths(const std::vector<std::string>& paths);
    // Replaces the videos of the sub-folders with those of `tree` (its top level is what
    // `setPaths` gives).
    void setTree(const LibraryTreeSnapshot& tree);
    // The full path of the listed video at `relativePath`, or nothing.
    std::optional<std::string> pathOf(std::string_view relativePath) const;
    std::optional<std::string> pathOf(const QString& relativePath) const;
    std::optional<std::string> pathOf(const char* relativePath) const { return pathOf(std::string_view(relativePath)); }
    // The relative path of the listed video at the full `path`, or nothing.
    std::optional<std::string> relativePathOf(const std::string& path) const;
    // Every listed full path, ordered by relative path.
    std::vector<std::string> paths() const;
    // Every listed video, relative path to full path.
    const std::map<std::string, std::string, std::less<>>& byRelativePath() const { return _all; }

    int listen(Listener listener);
    void unlisten(int handle);

private:
    void _join();

    std::map<std::string, std::string, std::less<>> _top;
    std::map<std::string, std::string, std::less<>> _nested;
    std::map<std::string, std::string, std::less<>> _all;
    std::unordered_map<std::string, std::string> _relative;
    std::map<int, Listener> _listeners;
    int _nextHandle = 0;
};

} // namespace lumora
