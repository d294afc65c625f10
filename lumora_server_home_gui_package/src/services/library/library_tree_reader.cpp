/*
 * Reads the whole folder tree below the root on a thread of its own and keeps it current. `_run`
 * reads everything once, then polls an eventfd (for stopping) and inotify. Events mark folders
 * dirty through `_changeSeen`, which holds the refresh back until changes go quiet or a longest
 * wait runs out. `_refresh` lists dirty folders again, `_drop`s sub-folders that went and `_add`s
 * new ones. `_visited`, keyed by device and inode, lets each real folder be read once, so link
 * loops and second paths go to `_skipped`. After each pass, `_publish` builds an immutable
 * snapshot if anything changed.
 */
#include "services/library/library_tree_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/library/natural_order.hpp"
#include "utils/logger.hpp"
#include "utils/video_file_extension.hpp"

namespace lumora {

namespace {

// Events that change a folder's listing or its own presence; IN_ONLYDIR refuses to watch anything
// but a directory.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB
                                     | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The watched folder itself was deleted, moved away or unmounted.
constexpr std::uint32_t kSelfGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

// Hidden entries and the folders systems and file servers keep for themselves.
bool leftOut(const char* name)
{
    // A leading '.' also catches "." and "..", so they are never taken for sub-folders.
    if (name[0] == '.') return true;
    static const char* const system[] = {"lost+found", "@eaDir", "$RECYCLE.BIN", "System Volume Information"};
    return std::any_of(std::begin(system), std::end(system),
                       [name](const char* one) { return !std::strcmp(one, name); });
}

std::int64_t milliseconds(const timespec& time)
{
    // 2 s and 500,000,000 ns give 2500.
    return std::int64_t(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

std::string joined(const std::string& folder, const std::string& name)
{
    // The root's relative path is empty: joined("", "a") is "a" and joined("a", "b") is "a/b".
    return folder.empty() ? name : folder + '/' + name;
}

std::string parentOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // parentOf("a/b") is "a"; parentOf("a") is "", the root.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string seconds(std::chrono::milliseconds interval)
{
    const auto count = interval.count();
    // 30000 ms shows as "30 s" and 1500 ms as "1500 ms".
    return count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
}

std::string watchLimit()
{
    std::ifstream file("/proc/sys/fs/inotify/max_user_watches");
    std::string limit;
    file >> limit;
    // An unreadable or empty file gives "unknown".
    return limit.empty() ? "unknown" : limit;
}

} // namespace

LibraryTreeReader::LibraryTreeReader(std::string root, Settings settings, Publish publish)
    : _root(std::move(root)), _settings(std::move(settings)), _onPublish(std::move(publish))
{
    // The eventfd lets the destructor wake the poll; it exists before the thread starts using it.
    _wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    _thread = std::thread([this] { _run(); });
}

LibraryTreeReader::~LibraryTreeReader()
{
    // `_stopping` also cuts a long `_add` short, so stopping does not wait for a full tree read;
    // the write wakes the poll.
    _stopping = true;
    const std::uint64_t one = 1;
    if (::write(_wake, &one, sizeof one) < 0) logger.w("The library's reader could not be woken to stop.");
    _thread.join();
    // Closed only after the join, since the thread reads it until then.
    if (_inotify >= 0) ::close(_inotify);
    ::close(_wake);
}

void LibraryTreeReader::_run()
{
    _openInotify();
    _readAll();
    if (_stopping) return;
    _publish();
    for (;;) {
        const auto now = Clock::now();
        // The next wake is the earliest of the pending refresh, the next look for a missing root
        // and the next read of unwatched folders; with none of them, the poll waits forever (-1).
        std::optional<Clock::time_point> next = _dueAt;
        const auto sooner = [&](Clock::time_point at) { next = next ? std::min(*next, at) : at; };
        if (!_available) sooner(_nextLook);
        if (_available && !_unwatched.empty() && _settings.unwatchedEvery.count() > 0) sooner(_nextUnwatched);
        int timeout = -1;
        if (next)
            timeout = int(
                std::clamp<std::int64_t>(std::chrono::ceil<std::chrono::milliseconds>(*next - now).count(), 0, 60'000));
        pollfd waits[2] = {{_wake, POLLIN, 0}, {_inotify, POLLIN, 0}};
        // Only the eventfd is polled when inotify is off or could not start.
        const int ready = ::poll(waits, _inotify >= 0 ? 2 : 1, timeout);
        if (ready < 0 && errno != EINTR) {
            logger.e(std::string("The library stops following its folders (poll: ") + std::strerror(errno) + ").");
            return;
        }
        // Only the destructor writes the eventfd, so any activity on it means stop.
        if (waits[0].revents) return;
        if (_inotify >= 0 && waits[1].revents) _readEvents();
        const auto later = Clock::now();
        // While the root is missing it is checked every `lookAgain`; once it is a directory again,
        // the whole tree is read anew.
        if (!_available && later >= _nextLook) {
            _nextLook = later + _settings.lookAgain;
            struct stat status {};
            if (::stat(_root.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
                logger.i("The video folder " + _root + " is there again: its sub-folders are read.");
                _readAll();
                if (_stopping) return;
                _publish();
            }
            // Nothing else runs while the root is missing.
            continue;
        }
        if (_available && !_unwatched.empty() && _settings.unwatchedEvery.count() > 0 && later >= _nextUnwatched) {
            _nextUnwatched = later + _settings.unwatchedEvery;
            // Every `unwatchedEvery`, the unwatched folders are marked dirty and read at once,
            // unless a refresh is already due.
            _dirty.insert(_unwatched.begin(), _unwatched.end());
            if (!_dueAt) _dueAt = later;
        }
        // The refresh ends the burst of changes.
        if (_dueAt && later >= *_dueAt) {
            _dueAt.reset();
            _burstStart.reset();
            _refresh();
        }
        if (_stopping) return;
        _publish();
    }
}

void LibraryTreeReader::_openInotify()
{
    // Without a descriptor, the tree is kept current only by the periodic reads of unwatched
    // folders.
    if (!_settings.useInotify) return;
    _inotify = _settings.kernel.init(IN_NONBLOCK | IN_CLOEXEC);
    if (_inotify < 0)
        logger.w("The library cannot watch its folders for changes (inotify_init1: " + std::string(std::strerror(errno))
                 + "): they are read again every " + seconds(_settings.unwatchedEvery) + " instead.");
}

void LibraryTreeReader::_readAll()
{
    // A full read starts from nothing: every watch is removed, every table is cleared, and
    // `_changed` makes even an empty result get published.
    for (const auto& [path, node] : _nodes)
        if (node.watch >= 0) ::inotify_rm_watch(_inotify, node.watch);
    _nodes.clear();
    _visited.clear();
    _watches.clear();
    _skipped.clear();
    _unwatched.clear();
    _dirty.clear();
    _changed = true;
    struct stat status {};
    // A missing root is looked for again after `lookAgain`.
    _available = ::stat(_root.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    if (!_available) {
        _nextLook = Clock::now() + _settings.lookAgain;
        return;
    }
    _nextUnwatched = Clock::now() + _settings.unwatchedEvery;
    // The root's relative path is empty, and it is not a link.
    _add({{std::string(), _root, {status.st_dev, status.st_ino}, false}});
    if (!_nodes.contains(std::string())) _rootLost();
}

void LibraryTreeReader::_rootLost()
{
    // Clears everything, the pending refresh too; the run loop then checks for the root every
    // `lookAgain`.
    logger.w("The video folder " + _root + " is not there any more: its sub-folders are left out until it is back.");
    for (const auto& [path, node] : _nodes)
        if (node.watch >= 0) ::inotify_rm_watch(_inotify, node.watch);
    _nodes.clear();
    _visited.clear();
    _watches.clear();
    _skipped.clear();
    _unwatched.clear();
    _dirty.clear();
    _dueAt.reset();
    _burstStart.reset();
    _available = false;
    _changed = true;
    _nextLook = Clock::now() + _settings.lookAgain;
}

void LibraryTreeReader::_readEvents()
{
    // The descriptor is non-blocking, so once the queue is drained read fails and the loop ends.
    alignas(inotify_event) char buffer[64 * 1024];
    bool rootGone = false;
    for (;;) {
        const ssize_t got = ::read(_inotify, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            break;
        }
        for (const char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // Each event is the header followed by `len` bytes of name.
            at += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: every folder is read again.
                for (const auto& [path, node] : _nodes) _changeSeen(path);
                continue;
            }
            const auto watched = _watches.find(event->wd);
            if (watched == _watches.end()) continue; // a watch given up earlier
            const std::string path = watched->second;
            // The kernel removed the watch. The node stays, without a watch, and its next refresh
            // tries to watch it again.
            if (event->mask & IN_IGNORED) {
                _watches.erase(watched);
                if (const auto node = _nodes.find(path); node != _nodes.end() && node->second.watch == event->wd)
                    node->second.watch = -1;
                continue;
            }
            // The root's loss is decided after the whole batch is read.
            if (event->mask & kSelfGone) {
                if (path.empty()) {
                    rootGone = true;
                    continue;
                }
                // Its parent lists it no more, or a link now leads elsewhere: both are read again.
                _changeSeen(path);
                _changeSeen(parentOf(path));
                continue;
            }
            // Any other event means the folder's listing changed.
            _changeSeen(path);
        }
    }
    if (!rootGone) return;
    struct stat status {};
    const auto root = _nodes.find(std::string());
    // The root is still a directory with the same device and inode, so the tree stays.
    if (::stat(_root.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && root != _nodes.end()
        && root->second.key == Key{status.st_dev, status.st_ino})
        return; // moved back, or a mount over it went away
    _rootLost();
}

void LibraryTreeReader::_changeSeen(const std::string& path)
{
    _dirty.insert(path);
    const auto now = Clock::now();
    if (!_burstStart) _burstStart = now;
    // The refresh comes `quiet` after the last change, but no later than `longest` after the first
    // one of the burst. With quiet at 200 ms and longest at 2 s, changes every 100 ms are read 2 s
    // after the first.
    _dueAt = std::min(now + _settings.quiet, *_burstStart + _settings.longest);
}

void LibraryTreeReader::_refresh()
{
    // All folders are read first, then what went is dropped, then what came is added: a folder
    // moved from one place to another is first let go, then found anew.
    std::vector<std::string> drops;
    std::vector<Pending> adds;
    // Taken out so that changes seen during the refresh land in a fresh set for the next round.
    const std::set<std::string> dirty = std::exchange(_dirty, {});
    for (const std::string& path : dirty) {
        const auto found = _nodes.find(path);
        // Paths dropped since they were marked dirty are passed over.
        if (found == _nodes.end()) continue;
        Node& node = found->second;
        // Tries again to watch a folder that lost its watch, or never got one.
        if (node.watch < 0 && _inotify >= 0) _watch(path, node);
        Listing listing = _list(path, node.absolute);
        // Gone: the parent is read again, and that drops it.
        if (listing.error == ENOENT || listing.error == ENOTDIR) {
            // Gone: its parent says so (or, for the chosen folder, its watch).
            if (path.empty()) {
                _rootLost();
                return;
            }
            _changeSeen(parentOf(path));
            continue;
        }
        // On any other error the sub-folders count as gone and are dropped. The videos are those
        // read before the error, and none if opening failed.
        if (listing.error) listing.subFolders.clear();
        node.readable = listing.error == 0;
        if (listing.videos != node.videos) {
            node.videos = std::move(listing.videos);
            _changed = true;
        }
        for (const auto& [name, sub] : node.subFolders) {
            const auto now = listing.subFolders.find(name);
            // Same name and same device and inode means unchanged; a name that now leads to
            // another folder is dropped and added again.
            if (now != listing.subFolders.end() && now->second.key == sub.key) continue;
            const std::string child = joined(path, name);
            if (_nodes.contains(child)) drops.push_back(child);
            _skipped.erase(child);
        }
        for (const auto& [name, sub] : listing.subFolders) {
            const auto before = node.subFolders.find(name);
            if (before != node.subFolders.end() && before->second.key == sub.key) continue;
            const std::string child = joined(path, name);
            adds.push_back({child, joined(node.absolute, name), sub.key, sub.link});
        }
        node.subFolders = std::move(listing.subFolders);
    }
    // Drops come before adds, so a moved folder's key leaves `_visited` before it is met at its
    // new place.
    for (const auto& path : drops) _drop(path);
    // Folders left out because they were read elsewhere are read here once that other way went.
    for (auto it = _skipped.begin(); it != _skipped.end();) {
        // A skipped folder is read once no other path holds its key.
        if (_visited.contains(it->second.key)) {
            ++it;
            continue;
        }
        adds.push_back(it->second);
        it = _skipped.erase(it);
    }
    if (!adds.empty()) _add(std::move(adds));
}

void LibraryTreeReader::_add(std::vector<Pending> pending)
{
    // Real folders first, everywhere, then the links: a link never takes the place of the folder
    // it leads to.
    std::vector<Pending> folders;
    std::vector<Pending> links;
    for (auto& one : pending) (one.link ? links : folders).push_back(std::move(one));
    // Reversed so that popping from the back gives the links in their first order.
    std::reverse(links.begin(), links.end());
    while ((!folders.empty() || !links.empty()) && !_stopping) {
        // Folders are a depth-first stack; links are read only when no folder is left, so every
        // folder reachable without links claims its key first.
        std::vector<Pending>& from = folders.empty() ? links : folders;
        Pending next = std::move(from.back());
        from.pop_back();
        // The key is already read under another path: the folder is kept in `_skipped` for later,
        // and logged once per path.
        if (const auto seen = _visited.find(next.key); seen != _visited.end()) {
            if (_skipsLogged.insert(next.path).second)
                logger.w("The library skips " + next.absolute + ": it leads to "
                         + (seen->second.empty() ? _root : joined(_root, seen->second))
                         + ", which it reads already (a link or mount loop, or a second way to one folder).");
            _skipped.emplace(next.path, std::move(next));
            continue;
        }
        _visited.emplace(next.key, next.path);
        Node node{.absolute = next.absolute, .key = next.key};
        if (_inotify >= 0) _watch(next.path, node);
        // With no inotify or no free watch, the folder joins the periodic reads.
        if (node.watch < 0) _unwatched.insert(next.path);
        Listing listing = _list(next.path, next.absolute);
        node.readable = listing.error == 0;
        node.videos = std::move(listing.videos);
        node.subFolders = std::move(listing.subFolders);
        // Pushed in reverse, so that the stack reads them in order.
        // NOLINTNEXTLINE(modernize-loop-convert): clang 14 cannot build std::views::reverse of libstdc++ 12
        for (auto sub = node.subFolders.rbegin(); sub != node.subFolders.rend(); ++sub) {
            Pending child{joined(next.path, sub->first), joined(next.absolute, sub->first), sub->second.key,
                          sub->second.link};
            // Links go to the front, so they are read after every folder.
            if (child.link)
                links.insert(links.begin(), std::move(child));
            else
                folders.push_back(std::move(child));
        }
        _nodes.insert_or_assign(next.path, std::move(node));
        _changed = true;
    }
}

void LibraryTreeReader::_drop(const std::string& path)
{
    const auto found = _nodes.find(path);
    if (found == _nodes.end()) return;
    // Moved out before the recursion below erases other entries of the map.
    Node node = std::move(found->second);
    _nodes.erase(found);
    _changed = true;
    if (node.watch >= 0) {
        ::inotify_rm_watch(_inotify, node.watch);
        _watches.erase(node.watch);
    }
    _unwatched.erase(path);
    // The key is freed only if this path owned it, not when this was a second way to the folder.
    if (const auto seen = _visited.find(node.key); seen != _visited.end() && seen->second == path) _visited.erase(seen);
    const std::string below = path + '/';
    // Skipped entries below the dropped path go too; the trailing '/' keeps "ab" from matching
    // "a".
    for (auto it = _skipped.lower_bound(below); it != _skipped.end() && it->first.starts_with(below);)
        it = _skipped.erase(it);
    // Children are found by the names the node listed; those that never got a node end at the
    // find.
    for (const auto& [name, sub] : node.subFolders) _drop(joined(path, name));
}

void LibraryTreeReader::_watch(const std::string& path, Node& node)
{
    // `_watches` maps watch descriptors back to relative paths for `_readEvents`.
    const int watch = _settings.kernel.addWatch(_inotify, node.absolute.c_str(), kWatchMask);
    if (watch >= 0) {
        node.watch = watch;
        _watches[watch] = path;
        _unwatched.erase(path);
        return;
    }
    _unwatched.insert(path);
    // Only running out of watches (ENOSPC) is logged, and only once.
    if (errno != ENOSPC || _watchLimitLogged) return;
    _watchLimitLogged = true;
    logger.w("The library cannot watch every folder for changes: the system's limit of " + watchLimit()
             + " inotify watches per user (fs.inotify.max_user_watches) is used up. The folders without a watch are"
               " read again every "
             + seconds(_settings.unwatchedEvery)
             + " instead. To raise the limit: sudo sysctl fs.inotify.max_user_watches=524288 (and the same line,"
               " without sudo sysctl, in a file under /etc/sysctl.d/ to keep it).");
}

LibraryTreeReader::Listing LibraryTreeReader::_list(const std::string& path, const std::string& absolute)
{
    Listing listing;
    ++_foldersRead;
    DIR* dir = ::opendir(absolute.c_str());
    if (!dir) {
        listing.error = errno;
        if (listing.error != ENOENT && listing.error != ENOTDIR) _warnUnreadable(absolute, listing.error);
        return listing;
    }
    // closedir runs on every way out.
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    const int dirFd = ::dirfd(dir);
    for (;;) {
        // Reset so that a null from readdir tells the end of the folder from a read error.
        errno = 0;
        const dirent* found = ::readdir(dir);
        if (!found) {
            if (errno) {
                listing.error = errno;
                _warnUnreadable(absolute, listing.error);
            }
            break;
        }
        const char* name = found->d_name;
        if (leftOut(name)) continue;
        const bool link = found->d_type == DT_LNK;
        const bool folder = found->d_type == DT_DIR;
        const std::string file = joined(absolute, name);
        // Only folders, links and videos need their status: other files are known by their name.
        if (!folder && !link && found->d_type != DT_UNKNOWN && !VideoFileExtension::isVideoFile(file)) continue;
        struct stat status {};
        // Flags 0 follow links, so a link to a folder is listed as a folder with `link` set and
        // the target's key.
        if (::fstatat(dirFd, name, &status, 0) != 0) continue; // a link to nothing, or removed meanwhile
        if (S_ISDIR(status.st_mode)) {
            listing.subFolders.emplace(name, SubFolder{{status.st_dev, status.st_ino}, link});
        } else if (S_ISREG(status.st_mode) && VideoFileExtension::isVideoFile(file)) {
            const std::int64_t modified = milliseconds(status.st_mtim);
            // "added" is the later of mtime and ctime, so a file copied in with its old mtime
            // counts from the time it was copied.
            listing.videos.push_back({joined(path, name), std::int64_t(status.st_size), modified,
                                      std::max(modified, milliseconds(status.st_ctim))});
        }
    }
    // Videos in natural order of their names.
    std::sort(listing.videos.begin(), listing.videos.end(),
              [](const auto& a, const auto& b) { return NaturalOrder::compare(a.name(), b.name()) < 0; });
    // A folder read without error may be warned about again if it fails later.
    if (!listing.error) _unreadableWarned.erase(absolute);
    return listing;
}

void LibraryTreeReader::_warnUnreadable(const std::string& absolute, int error)
{
    if (_unreadableWarned.insert(absolute).second)
        logger.w("The library cannot read the folder " + absolute + " (" + std::strerror(error)
                 + "): its videos are left out.");
}

void LibraryTreeReader::_publish()
{
    // Nothing changed since the last snapshot: none is made.
    if (!_changed) return;
    _changed = false;
    auto snapshot = std::make_shared<LibraryTreeSnapshot>();
    snapshot->root = _root;
    snapshot->available = _available;
    snapshot->folders.reserve(_nodes.size());
    for (auto& [path, node] : _nodes) {
        std::vector<std::string> folders;
        for (const auto& [name, sub] : node.subFolders)
            if (const std::string child = joined(path, name); _nodes.contains(child)) folders.push_back(child);
        std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
            return NaturalOrder::compare(a.substr(a.rfind('/') + 1), b.substr(b.rfind('/') + 1)) < 0;
        });
        // Folders that did not change are shared with the snapshots before.
        if (!node.shown || node.shown->folders != folders || node.shown->videos != node.videos)
            node.shown = std::make_shared<const LibraryTreeSnapshot::Folder>(
                LibraryTreeSnapshot::Folder{path, std::move(folders), node.videos});
        snapshot->folders.emplace(path, node.shown);
    }
    // What each folder holds at any depth, children before parents.
    std::vector<std::string> order;
    order.reserve(_nodes.size());
    // Breadth-first from the root; walked backwards, children come before their parents.
    if (_nodes.contains(std::string())) order.emplace_back();
    // Indexed, because `order` grows while it is walked and push_back may move it.
    for (std::size_t i = 0; i < order.size(); ++i)
        for (const auto& child : snapshot->folders.at(order[i])->folders) order.push_back(child);
    snapshot->summaries.reserve(order.size());
    // NOLINTNEXTLINE(modernize-loop-convert): clang 14 cannot build std::views::reverse of libstdc++ 12
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const auto& folder = *snapshot->folders.at(*it);
        // Starts with the folder's own videos and newest time, then adds each child's totals: a
        // root with 2 videos over a child with 3 counts 5.
        LibraryTreeSnapshot::Summary summary{folder.videos.size(), 0};
        for (const auto& video : folder.videos) summary.newest = std::max(summary.newest, video.modified);
        for (const auto& child : folder.folders) {
            const auto& below = snapshot->summaries.at(child);
            summary.videos += below.videos;
            summary.newest = std::max(summary.newest, below.newest);
        }
        snapshot->summaries.emplace(*it, summary);
    }
    snapshot->sortAll();
    // Handed to LibraryTree's callback, which posts it to the event loop.
    _onPublish(std::move(snapshot));
}

} // namespace lumora
