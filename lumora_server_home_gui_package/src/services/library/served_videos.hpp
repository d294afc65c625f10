#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QString>

namespace lumora {

// The videos the library lists now at the top of the chosen folder, found by their path relative
// to it (the file's name, as the video link ends). The web port's routes answer only for these
// files, so a request can never reach anything else on the disk.
class ServedVideos {
public:
    using Listener = std::function<void()>;

    // Replaces the list with these full paths; listeners hear of it only when it changed.
    void setPaths(const std::vector<std::string>& paths);
    // The full path of the listed video called `name`, or nothing.
    std::optional<std::string> pathOf(const QString& name) const;
    // Every listed path, ordered by name.
    std::vector<std::string> paths() const;

    int listen(Listener listener);
    void unlisten(int handle);

private:
    std::map<QString, std::string> _byName;
    std::map<int, Listener> _listeners;
    int _nextHandle = 0;
};

} // namespace lumora
