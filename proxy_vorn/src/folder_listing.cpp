/*
 * Builds the HTML listing of an open folder. readEntries reads the folder through a duplicate of
 * the descriptor, skips "." and "..", marks folders and sorts the entries by name. html then
 * writes one line per entry inside a pre block, with a link and the escaped name.
 */
#include "folder_listing.hpp"

#include "url_path.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace lumora::proxy {
namespace {

struct Entry {
    std::string name;
    bool folder = false;
};

std::optional<std::vector<Entry>> readEntries(int fd)
{
    // fdopendir takes the descriptor it is given and closedir closes it, so a duplicate is handed
    // over and the caller's fd stays open. The duplicate shares the file offset, so rewinding it
    // lists a folder that was already read from its first entry.
    int own = ::dup(fd);
    if (own < 0) return std::nullopt;
    ::lseek(own, 0, SEEK_SET);
    DIR* dir = ::fdopendir(own);
    if (dir == nullptr) {
        ::close(own);
        return std::nullopt;
    }
    std::vector<Entry> entries;
    bool failed = false;
    while (true) {
        errno = 0;
        dirent* item = ::readdir(dir);
        if (item == nullptr) {
            // A null entry ends the listing, and errno set by readdir marks a read error; such an
            // error drops the whole listing rather than showing part of it.
            failed = errno != 0;
            break;
        }
        std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        bool folder = item->d_type == DT_DIR;
        // Some file systems give no type in the entry. The name is then looked up in the folder
        // without following a symbolic link, and counts as a folder only when that lookup
        // succeeds.
        if (item->d_type == DT_UNKNOWN) {
            struct stat status {};
            folder = ::fstatat(fd, item->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
        }
        entries.push_back({std::move(name), folder});
    }
    ::closedir(dir);
    if (failed) return std::nullopt;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

// A link relative to the folder; a first element holding ":" would read as a URL scheme.
std::string linkTo(const std::string& name)
{
    std::string link = url_path::escapePath(name);
    std::string_view firstElement = std::string_view(name).substr(0, name.find('/'));
    // For "a:b/", the first element is "a:b", so the link starts with "./".
    if (firstElement.find(':') != std::string_view::npos) link = "./" + link;
    return link;
}

} // namespace

std::optional<std::string> FolderListing::html(int fd)
{
    auto entries = readEntries(fd);
    if (!entries) return std::nullopt;
    std::string page = "<!doctype html>\n"
                       "<meta name=\"viewport\" content=\"width=device-width\">\n"
                       "<pre>\n";
    for (const Entry& entry : *entries) {
        std::string name = entry.folder ? entry.name + "/" : entry.name;
        page += "<a href=\"";
        page += url_path::htmlEscape(linkTo(name));
        page += "\">";
        page += url_path::htmlEscape(name);
        page += "</a>\n";
    }
    page += "</pre>\n";
    return page;
}

} // namespace lumora::proxy
