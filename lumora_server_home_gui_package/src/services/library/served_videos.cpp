/*
 * Keeps the listed videos in two maps of relative path to full path. One holds the top level keyed
 * by file name (`setPaths`); the other holds the sub-folders' videos keyed by their tree path
 * (`setTree`). Each setter builds its new map and returns early when it equals the current one.
 * Otherwise it calls `_join`, which merges both into `_all`, rebuilds the reverse index
 * `_relative` and calls each listener. Lookups in either direction read only `_all` and
 * `_relative`.
 */
#include "services/library/served_videos.hpp"

#include "services/library/library_tree_snapshot.hpp"

namespace lumora {

namespace {

// A name is what follows the last '/': a '\' is part of a Linux file name.
std::string nameOf(std::string_view path)
{
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // Trailing '/'s were dropped above, so "/v/a.mkv/" names "a.mkv"; a path with no '/' is its
    // own name.
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

void ServedVideos::setPaths(const std::vector<std::string>& paths)
{
    std::map<std::string, std::string, std::less<>> top;
    // Two paths with the same file name keep the first, since `emplace` does not replace: only one
    // of them is served under that name.
    for (const auto& path : paths) top.emplace(nameOf(path), path);
    // Whole maps are compared, so sending the same list again neither rebuilds nor notifies.
    if (top == _top) return;
    _top = std::move(top);
    _join();
}

void ServedVideos::setTree(const LibraryTreeSnapshot& tree)
{
    std::map<std::string, std::string, std::less<>> nested;
    for (const auto* video : tree.allVideos())
        if (video->path.find('/') != std::string::npos) nested.emplace(video->path, tree.absolutePath(video->path));
    if (nested == _nested) return;
    _nested = std::move(nested);
    _join();
}

void ServedVideos::_join()
{
    // A nested path always holds a '/' and a top-level name never does, so the two maps cannot
    // share a key.
    _all = _nested;
    for (const auto& [name, path] : _top) _all.insert_or_assign(name, path);
    _relative.clear();
    // If two relative paths lead to one full path, the reverse index keeps the first in
    // relative-path order, as `emplace` does not replace.
    for (const auto& [relative, path] : _all) _relative.emplace(path, relative);
    // A listener may unlisten while it is told.
    const auto listeners = _listeners;
    for (const auto& [handle, listener] : listeners) listener();
}

std::optional<std::string> ServedVideos::pathOf(std::string_view relativePath) const
{
    const auto found = _all.find(relativePath);
    if (found == _all.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> ServedVideos::pathOf(const QString& relativePath) const
{
    // `toStdString` gives UTF-8; the temporary string lives to the end of this full expression, so
    // the lookup sees it whole.
    return pathOf(std::string_view(relativePath.toStdString()));
}

std::optional<std::string> ServedVideos::relativePathOf(const std::string& path) const
{
    const auto found = _relative.find(path);
    if (found == _relative.end()) return std::nullopt;
    return found->second;
}

std::vector<std::string> ServedVideos::paths() const
{
    std::vector<std::string> paths;
    paths.reserve(_all.size());
    for (const auto& [relative, path] : _all) paths.push_back(path);
    return paths;
}

int ServedVideos::listen(Listener listener)
{
    _listeners.emplace(_nextHandle, std::move(listener));
    // Handles start at 0 and only grow, so a handle that was unlistened is never given out again.
    return _nextHandle++;
}

void ServedVideos::unlisten(int handle)
{
    _listeners.erase(handle);
}

} // namespace lumora
