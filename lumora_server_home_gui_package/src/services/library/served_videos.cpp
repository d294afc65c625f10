#include "services/library/served_videos.hpp"

#include "services/library/library_tree_snapshot.hpp"
#include "services/library/tree_changes.hpp"

namespace lumora {

namespace {

// A name is what follows the last '/': a '\' is part of a Linux file name.
std::string nameOf(std::string_view path)
{
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

ServedVideos::ServedVideos() : _tree(std::make_shared<const LibraryTreeSnapshot>()) {}

ServedVideos::~ServedVideos() = default;

void ServedVideos::setPaths(const std::vector<std::string>& paths)
{
    std::map<std::string, std::string, std::less<>> top;
    for (const auto& path : paths) top.emplace(nameOf(path), path);
    if (top == _top) return;
    for (const auto& [name, path] : _top)
        if (!top.contains(name)) _remove(name);
    for (const auto& [name, path] : top) {
        const auto before = _top.find(name);
        if (before == _top.end() || before->second != path) _add(name, path);
    }
    _top = std::move(top);
    _changed();
}

void ServedVideos::setTree(std::shared_ptr<const LibraryTreeSnapshot> tree)
{
    const TreeChanges changes = TreeChanges::between(*_tree, *tree);
    bool listChanged = false;
    for (const auto* video : changes.removed) {
        // A tree of another root may have the same relative path: it is added again below.
        _remove(video->path);
        listChanged = true;
    }
    for (const auto* video : changes.added) {
        _add(video->path, tree->absolutePath(video->path));
        listChanged = true;
    }
    _tree = std::move(tree);
    if (listChanged) _changed();
}

void ServedVideos::_add(const std::string& relative, const std::string& path)
{
    auto [at, added] = _all.try_emplace(relative, path);
    if (!added) {
        _relative.erase(at->second);
        at->second = path;
    }
    _relative.insert_or_assign(path, relative);
}

void ServedVideos::_remove(const std::string& relative)
{
    const auto found = _all.find(relative);
    if (found == _all.end()) return;
    _relative.erase(found->second);
    _all.erase(found);
}

void ServedVideos::_changed()
{
    ++_version;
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
    return _nextHandle++;
}

void ServedVideos::unlisten(int handle)
{
    _listeners.erase(handle);
}

} // namespace lumora
