#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "base/base_service.hpp"
#include "services/file_service/folder_chooser.hpp"
#include "services/file_service/folder_entry.hpp"
#include "services/file_service/folder_watcher.hpp"

namespace lumora {

// Lets the user choose the video folder and lists a folder's entries. Failures are logged and
// raised as ApplicationException.
class FileService : public BaseService {
public:
    // How chosen folders are watched, or nothing to leave them unwatched. The default follows the
    // environment variable LUMORA_FOLDER_WATCH: "off" watches nothing (a folder is read only when
    // chosen), "scan" scans periodically instead of using inotify; anything else watches normally.
    static std::optional<FolderWatcher::Settings> watchingFromEnvironment();

    explicit FileService(std::shared_ptr<FolderChooser> chooser,
                         std::optional<FolderWatcher::Settings> watching = watchingFromEnvironment());

    // The chosen folder, or nothing when the user cancels. A path under a ".../Users/" volume
    // mount is given as its "/Users/..." form when that names the same folder.
    QCoro::Task<std::optional<std::string>> getDirectoryPath();

    // Every entry at the folder's top level (files, folders, links), in file-system order.
    // Reads the folder in one synchronous call.
    QCoro::Task<std::vector<FolderEntry>> getFilesByDirectory(std::string path);

    // Starts watching the folder's top level, or yields nothing when watching is turned off.
    std::unique_ptr<FolderWatcher> watchFolder(const std::string& path, FolderWatcher::Callbacks callbacks) const;

private:
    static std::vector<FolderEntry> _listFolder(const std::string& path);
    static std::string _usersPath(const std::string& chosen);

    std::shared_ptr<FolderChooser> _chooser;
    std::optional<FolderWatcher::Settings> _watching;
};

} // namespace lumora
