#include "services/file_service/file_service.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace lumora {

namespace {

std::string osFailure(const std::string& what, const std::string& path, int error)
{
    return what + ", path = '" + path + "' (OS Error: " + std::strerror(error) + ", errno = " + std::to_string(error)
           + ")";
}

} // namespace

std::optional<FolderWatcher::Settings> FileService::watchingFromEnvironment()
{
    const char* chosen = std::getenv("LUMORA_FOLDER_WATCH");
    const std::string_view mode = chosen ? chosen : "";
    if (mode == "off") return std::nullopt;
    FolderWatcher::Settings settings;
    settings.useInotify = mode != "scan";
    return settings;
}

FileService::FileService(std::shared_ptr<FolderChooser> chooser, std::optional<FolderWatcher::Settings> watching)
    : _chooser(std::move(chooser)), _watching(std::move(watching))
{
}

std::unique_ptr<FolderWatcher> FileService::watchFolder(const std::string& path,
                                                        FolderWatcher::Callbacks callbacks) const
{
    if (!_watching) return nullptr;
    return std::make_unique<FolderWatcher>(path, std::move(callbacks), *_watching);
}

QCoro::Task<std::optional<std::string>> FileService::getDirectoryPath()
{
    return errorParser([this]() -> QCoro::Task<std::optional<std::string>> {
        const std::optional<std::string> chosen = co_await _chooser->chooseFolder();
        if (!chosen) co_return std::nullopt;
        co_return _usersPath(*chosen);
    });
}

QCoro::Task<std::vector<FolderEntry>> FileService::getFilesByDirectory(std::string path)
{
    return errorParser(
        [path = std::move(path)]() -> QCoro::Task<std::vector<FolderEntry>> { co_return _listFolder(path); });
}

std::vector<FolderEntry> FileService::_listFolder(const std::string& path)
{
    DIR* dir = ::opendir(path.c_str());
    if (!dir) throw std::runtime_error(osFailure("Directory listing failed", path, errno));
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    const int dirFd = ::dirfd(dir);
    const std::string prefix = path.ends_with('/') ? path : path + '/';

    std::vector<FolderEntry> entries;
    // A folder's size grows with its entries on the common file systems: reserving from it spares
    // the large folders most of the regrowth.
    struct stat folderStatus {};
    if (::fstat(dirFd, &folderStatus) == 0) entries.reserve(std::min<std::size_t>(folderStatus.st_size / 32, 1 << 20));
    for (;;) {
        errno = 0;
        const dirent* found = ::readdir(dir);
        if (!found) {
            if (errno) throw std::runtime_error(osFailure("Directory listing failed", path, errno));
            break;
        }
        const char* name = found->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;

        FolderEntry::Kind kind = found->d_type == DT_DIR ? FolderEntry::Kind::folder : FolderEntry::Kind::file;
        if (found->d_type == DT_LNK || found->d_type == DT_UNKNOWN) {
            // Links are followed to tell what they lead to; a link that leads nowhere stays a link.
            struct stat status {};
            if (::fstatat(dirFd, name, &status, 0) == 0)
                kind = S_ISDIR(status.st_mode) ? FolderEntry::Kind::folder : FolderEntry::Kind::file;
            else if (::fstatat(dirFd, name, &status, AT_SYMLINK_NOFOLLOW) == 0)
                kind = FolderEntry::Kind::link;
            else
                continue; // removed while the folder was read
        }
        entries.push_back({prefix + name, kind});
    }
    return entries;
}

std::string FileService::_usersPath(const std::string& chosen)
{
    // Folders of the users' volume may be reported under a mount point such as
    // "/System/Volumes/Data/Users/..."; they are kept as "/Users/...". The shorter form is used only
    // when it names the very same folder, so a chosen path always stays a path of the chosen folder.
    static const std::string marker = "/Users/";
    const std::size_t at = chosen.find(marker);
    if (at == std::string::npos || at == 0) return chosen;
    const std::string shorter = chosen.substr(at);
    struct stat chosenStatus {
    }, shorterStatus{};
    if (::stat(chosen.c_str(), &chosenStatus) != 0 || ::stat(shorter.c_str(), &shorterStatus) != 0) return chosen;
    const bool same = chosenStatus.st_dev == shorterStatus.st_dev && chosenStatus.st_ino == shorterStatus.st_ino;
    return same ? shorter : chosen;
}

} // namespace lumora
