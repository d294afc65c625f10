#include "services/library/served_videos.hpp"

#include "models/video_file/video_file_model.hpp"

namespace lumora {

void ServedVideos::setPaths(const std::vector<std::string>& paths)
{
    std::map<QString, std::string> byName;
    for (const auto& path : paths) byName.emplace(QString::fromStdString(VideoFileModel(path, 0).name()), path);
    if (byName == _byName) return;
    _byName = std::move(byName);
    // A listener may unlisten while it is told.
    const auto listeners = _listeners;
    for (const auto& [handle, listener] : listeners) listener();
}

std::optional<std::string> ServedVideos::pathOf(const QString& name) const
{
    const auto found = _byName.find(name);
    if (found == _byName.end()) return std::nullopt;
    return found->second;
}

std::vector<std::string> ServedVideos::paths() const
{
    std::vector<std::string> paths;
    paths.reserve(_byName.size());
    for (const auto& [name, path] : _byName) paths.push_back(path);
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
