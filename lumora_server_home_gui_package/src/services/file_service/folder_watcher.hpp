#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <QSocketNotifier>
#include <QTimer>

#include "services/file_service/inotify_kernel.hpp"

namespace lumora {

// Keeps an eye on the top level of one folder on the event loop and says when a rescan is due.
//  - With inotify (the usual case) it costs nothing while nothing changes. Bursts of changes are
//    gathered: a rescan is due `settings.quiet` after the last change, and at least every
//    `settings.longest` while changes keep coming.
//  - A file being written (created or modified, not yet closed by its writer, and changed within
//    `settings.settle`) "is being written"; the rescan that follows its close or its settling
//    offers it.
//  - A folder that goes away (removed, renamed, its disk unmounted) is reported unavailable and
//    looked for every `settings.lookAgain` until it is there again, then reported available.
//  - When the system refuses inotify (too many instances or watches), the folder is scanned every
//    `settings.pollEvery` instead (names, sizes, modification times); logged once.
class FolderWatcher {
public:
    using Clock = std::chrono::steady_clock;

    using Kernel = InotifyKernel;

    struct Settings {
        std::chrono::milliseconds quiet{250};
        std::chrono::milliseconds longest{500};
        std::chrono::milliseconds settle{1000};
        std::chrono::milliseconds lookAgain{1000};
        std::chrono::milliseconds pollEvery{2000};
        // After events were read, more are left to gather in the kernel this long: a copy of many
        // files then wakes the event loop a few times, not once per file.
        std::chrono::milliseconds readPause{50};
        // Watch with inotify when the system allows it; otherwise (or when false) scan.
        bool useInotify = true;
        Kernel kernel = Kernel::system();
    };

    struct Callbacks {
        // A rescan is due: something at the top level changed, or a file being written settled.
        std::function<void()> changed;
        // The folder went away (false) or is there again (true).
        std::function<void(bool available)> availability;
    };

    FolderWatcher(std::string folder, Callbacks callbacks, Settings settings);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // The names seen changing since the last call (added, removed, renamed, written, settled), or
    // `everything` when that is not known (events were lost, the folder came back, the first scan).
    struct Changes {
        bool everything = false;
        std::unordered_set<std::string> names;
    };
    Changes takeChanges();

    const std::string& folder() const { return _folder; }
    bool available() const { return _available; }
    // True while the entry `name` (no folder part) is being written and should not be offered.
    bool isBeingWritten(std::string_view name) const;
    // True when the folder is watched through inotify, false when it is scanned periodically.
    bool usesInotify() const { return _inotifyFd >= 0; }

private:
    struct Stamp {
        std::int64_t size = 0;
        std::int64_t modifiedNs = 0;
        bool folder = false;
        bool operator==(const Stamp&) const = default;
    };
    using Snapshot = std::unordered_map<std::string, Stamp>;

    void _startWatching();
    bool _addWatch();
    void _fallBackToScanning(const std::string& reason);
    void _readEvents();
    void _folderLost();
    void _lookAgain();
    void _scan();
    bool _takeSnapshot(Snapshot& snapshot) const;
    void _written(const std::string& name);
    void _settle();
    void _changeSeen();
    void _setAvailable(bool available);

    std::string _folder;
    Callbacks _callbacks;
    Settings _settings;
    bool _available = true;
    bool _started = false;
    int _inotifyFd = -1;
    int _watch = -1;
    std::unique_ptr<QSocketNotifier> _notifier;
    Changes _changes;
    // Names being written, with the last time they were seen changing.
    std::unordered_map<std::string, Clock::time_point> _writing;
    QTimer _readPause;
    QTimer _settleTimer;
    QTimer _debounce;
    std::optional<Clock::time_point> _burstStart;
    QTimer _lookAgainTimer;
    QTimer _pollTimer;
    Snapshot _snapshot;
};

} // namespace lumora
