#include "services/file_service/folder_watcher.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/logger.hpp"

namespace lumora {

namespace {

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE
                                     | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

bool isFolder(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::int64_t nowNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::string seconds(std::chrono::milliseconds interval)
{
    const auto count = interval.count();
    return count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
}

} // namespace

FolderWatcher::FolderWatcher(std::string folder, Callbacks callbacks, Settings settings)
    : _folder(std::move(folder)), _callbacks(std::move(callbacks)), _settings(std::move(settings))
{
    for (QTimer* timer : {&_readPause, &_settleTimer, &_debounce}) timer->setSingleShot(true);
    _readPause.setInterval(_settings.readPause);
    QObject::connect(&_readPause, &QTimer::timeout, [this] {
        if (!_notifier) return;
        _notifier->setEnabled(true);
        _readEvents();
    });
    _lookAgainTimer.setInterval(_settings.lookAgain);
    _pollTimer.setInterval(_settings.pollEvery);
    QObject::connect(&_settleTimer, &QTimer::timeout, [this] { _settle(); });
    QObject::connect(&_debounce, &QTimer::timeout, [this] {
        _burstStart.reset();
        if (_callbacks.changed) _callbacks.changed();
    });
    QObject::connect(&_lookAgainTimer, &QTimer::timeout, [this] { _lookAgain(); });
    QObject::connect(&_pollTimer, &QTimer::timeout, [this] { _scan(); });

    if (!_settings.useInotify) {
        _fallBackToScanning("inotify is not to be used");
    } else if (_inotifyFd = _settings.kernel.init(IN_NONBLOCK | IN_CLOEXEC); _inotifyFd < 0) {
        _fallBackToScanning(std::string("inotify_init1: ") + std::strerror(errno));
    } else {
        _notifier = std::make_unique<QSocketNotifier>(_inotifyFd, QSocketNotifier::Read);
        QObject::connect(_notifier.get(), &QSocketNotifier::activated, [this] { _readEvents(); });
        _startWatching();
    }
    _started = true;
}

FolderWatcher::~FolderWatcher()
{
    _notifier.reset();
    if (_inotifyFd >= 0) ::close(_inotifyFd);
}

FolderWatcher::Changes FolderWatcher::takeChanges()
{
    return std::exchange(_changes, Changes());
}

bool FolderWatcher::isBeingWritten(std::string_view name) const
{
    return !_writing.empty() && _writing.contains(std::string(name));
}

void FolderWatcher::_startWatching()
{
    // No callbacks from here: the owner learns the first availability from available().
    if (_addWatch()) return;
    if (_inotifyFd < 0) return; // fell back to scanning
    _available = false;
    _lookAgainTimer.start();
}

bool FolderWatcher::_addWatch()
{
    _watch = _settings.kernel.addWatch(_inotifyFd, _folder.c_str(), kWatchMask);
    if (_watch >= 0) return true;
    const int error = errno;
    // A folder that is not there is looked for again; any other refusal (ENOSPC: the user's
    // watches are used up, ENOMEM) leaves scanning as the only way to keep up.
    if (error != ENOENT && error != ENOTDIR)
        _fallBackToScanning(std::string("inotify_add_watch: ") + std::strerror(error));
    return false;
}

void FolderWatcher::_fallBackToScanning(const std::string& reason)
{
    _notifier.reset();
    _readPause.stop();
    if (_inotifyFd >= 0) ::close(_inotifyFd);
    _inotifyFd = -1;
    _watch = -1;
    _lookAgainTimer.stop();
    _settleTimer.stop();
    _debounce.stop();
    _burstStart.reset();
    _writing.clear();
    logger.w("The video folder " + _folder + " cannot be watched for changes (" + reason + "): it is scanned every "
             + seconds(_settings.pollEvery) + " instead.");
    const bool there = _takeSnapshot(_snapshot);
    _changes = {.everything = true};
    _pollTimer.start();
    if (!_started) {
        _available = there;
    } else if (there != _available) {
        _setAvailable(there);
    } else if (there && _callbacks.changed) {
        // Changes may have gone unseen while watching broke down.
        _callbacks.changed();
    }
}

void FolderWatcher::_readEvents()
{
    // Large enough for a few hundred events per read; the notifier calls again while more wait.
    alignas(inotify_event) char buffer[64 * 1024];
    bool folderMoved = false;
    bool read = false;
    for (;;) {
        const ssize_t got = ::read(_inotifyFd, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            break;
        }
        read = true;
        for (const char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: only a whole rescan can tell what changed.
                _changes.everything = true;
                _changeSeen();
                continue;
            }
            if (event->wd != _watch) continue; // a watch given up earlier
            if (event->mask & kFolderGone) {
                folderMoved = true;
                continue;
            }
            if (event->len == 0) continue;
            const std::string name(event->name);
            const bool folder = event->mask & IN_ISDIR;
            if (!_changes.everything) _changes.names.insert(name);
            if (event->mask & (IN_CREATE | IN_MODIFY)) {
                if (folder)
                    _changeSeen();
                else
                    _written(name);
            }
            if (event->mask & (IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) {
                _writing.erase(name);
                _changeSeen();
            }
        }
    }
    if (read && _notifier && !_readPause.isActive()) {
        _notifier->setEnabled(false);
        _readPause.start();
    }
    if (!folderMoved || _inotifyFd < 0) return;
    // The watched folder was removed, renamed or unmounted. The watch follows the folder itself,
    // so whatever the path names now is looked at afresh.
    if (_watch >= 0) ::inotify_rm_watch(_inotifyFd, _watch);
    _watch = -1;
    _writing.clear();
    _settleTimer.stop();
    _changes = {.everything = true};
    if (isFolder(_folder) && _addWatch()) {
        _changeSeen();
        return;
    }
    if (_inotifyFd < 0) return; // fell back to scanning
    _folderLost();
}

void FolderWatcher::_folderLost()
{
    _debounce.stop();
    _burstStart.reset();
    _lookAgainTimer.start();
    _setAvailable(false);
}

void FolderWatcher::_lookAgain()
{
    if (!isFolder(_folder)) return;
    if (!_addWatch()) return; // gone again, or fell back to scanning (which reports by itself)
    _lookAgainTimer.stop();
    _changes = {.everything = true};
    _setAvailable(true);
}

void FolderWatcher::_written(const std::string& name)
{
    _writing[name] = Clock::now();
    if (!_settleTimer.isActive()) _settleTimer.start(_settings.settle);
}

void FolderWatcher::_settle()
{
    // Events already waiting count: after a busy moment of the event loop the timer may run
    // before the notifier, and a write waiting there means the file is not quiet.
    if (_inotifyFd >= 0) _readEvents();
    const auto now = Clock::now();
    bool settled = false;
    auto next = Clock::duration::max();
    for (auto it = _writing.begin(); it != _writing.end();) {
        const auto quietFor = now - it->second;
        if (quietFor >= _settings.settle) {
            if (!_changes.everything) _changes.names.insert(it->first);
            it = _writing.erase(it);
            settled = true;
        } else {
            next = std::min<Clock::duration>(next, _settings.settle - quietFor);
            ++it;
        }
    }
    if (!_writing.empty())
        _settleTimer.start(std::max<std::chrono::milliseconds>(std::chrono::ceil<std::chrono::milliseconds>(next),
                                                               std::chrono::milliseconds(10)));
    if (settled) _changeSeen();
}

void FolderWatcher::_changeSeen()
{
    const auto now = Clock::now();
    if (!_burstStart) _burstStart = now;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*_burstStart + _settings.longest - now);
    _debounce.start(std::clamp(left, std::chrono::milliseconds(0), _settings.quiet));
}

void FolderWatcher::_scan()
{
    Snapshot snapshot;
    if (!_takeSnapshot(snapshot)) {
        _snapshot.clear();
        _writing.clear();
        _setAvailable(false);
        return;
    }
    // Without events, an entry is being written when it changed since the last scan and its
    // modification time is recent. An unchanged one has held still for a whole period.
    const std::int64_t recent = nowNs() - std::chrono::nanoseconds(_settings.settle).count();
    std::unordered_map<std::string, Clock::time_point> writing;
    for (const auto& [name, stamp] : snapshot) {
        if (stamp.folder || stamp.modifiedNs <= recent) continue;
        const auto before = _snapshot.find(name);
        if (before == _snapshot.end() || !(before->second == stamp)) writing.emplace(name, Clock::now());
    }
    // Changed: new or different stamps, entries gone, and entries that started or stopped being written.
    bool changed = writing.size() != _writing.size();
    const auto seen = [&](const std::string& name) {
        changed = true;
        if (!_changes.everything) _changes.names.insert(name);
    };
    for (const auto& [name, stamp] : snapshot)
        if (const auto before = _snapshot.find(name); before == _snapshot.end() || !(before->second == stamp))
            seen(name);
    for (const auto& [name, stamp] : _snapshot)
        if (!snapshot.contains(name)) seen(name);
    for (const auto& [name, since] : _writing)
        if (!writing.contains(name)) seen(name);
    _snapshot = std::move(snapshot);
    _writing = std::move(writing);
    if (!_available) {
        _changes = {.everything = true};
        _setAvailable(true);
        return;
    }
    if (changed && _callbacks.changed) _callbacks.changed();
}

bool FolderWatcher::_takeSnapshot(Snapshot& snapshot) const
{
    snapshot.clear();
    DIR* dir = ::opendir(_folder.c_str());
    if (!dir) return false;
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    const int dirFd = ::dirfd(dir);
    while (const dirent* found = ::readdir(dir)) {
        const char* name = found->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        // Links are followed, as the listing does; a link that leads nowhere is taken as itself.
        struct stat status {};
        if (::fstatat(dirFd, name, &status, 0) != 0 && ::fstatat(dirFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        snapshot.emplace(name, Stamp{std::int64_t(status.st_size),
                                     std::int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
                                     S_ISDIR(status.st_mode)});
    }
    return true;
}

void FolderWatcher::_setAvailable(bool available)
{
    if (available == _available) return;
    _available = available;
    if (_callbacks.availability) _callbacks.availability(available);
}

} // namespace lumora
