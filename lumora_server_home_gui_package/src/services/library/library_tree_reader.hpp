#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "services/library/library_tree_snapshot.hpp"

#include "services/file_service/inotify_kernel.hpp"

namespace lumora {

// Reads the whole tree below a folder on a thread of its own and keeps it current, never touching
// the event loop:
//  - Links are followed, inside the folder and out of it; a folder already read (the same device
//    and inode: a link to a parent, two links to each other, a bind mount) is not read again,
//    and the log names each link so skipped once. Real folders are read before links, so a link
//    never hides the folder it leads to.
//  - Hidden entries (names starting with '.') and the usual system folders (lost+found, @eaDir,
//    $RECYCLE.BIN, System Volume Information) are left out. A folder that cannot be read is left
//    out with one warning.
//  - One inotify watch per folder. Changes are gathered (`quiet` after the last, at most every
//    `longest` while they keep coming) and only the folders that changed are read again.
//  - When the system's watches run out, the log says so once, naming the limit and how to raise
//    it, and the folders without a watch are read again every `unwatchedEvery`.
//  - The chosen folder going away empties the tree; it is looked for every `lookAgain`.
// Each change is handed to `publish` as one new snapshot, on the reader's thread.
class LibraryTreeReader {
public:
    using Clock = std::chrono::steady_clock;

    using Kernel = InotifyKernel;

    struct Settings {
        std::chrono::milliseconds quiet{250};
        std::chrono::milliseconds longest{500};
        std::chrono::milliseconds lookAgain{1000};
        // Folders without a watch are read again this often; zero reads them only once.
        std::chrono::milliseconds unwatchedEvery{2000};
        // Watch with inotify; without it every folder is read again every `unwatchedEvery`.
        bool useInotify = true;
        Kernel kernel = Kernel::system();
    };

    using Publish = std::function<void(std::shared_ptr<LibraryTreeSnapshot> snapshot)>;

    // Starts reading at once.
    LibraryTreeReader(std::string root, Settings settings, Publish publish);
    // Stops the thread and waits for it.
    ~LibraryTreeReader();
    LibraryTreeReader(const LibraryTreeReader&) = delete;
    LibraryTreeReader& operator=(const LibraryTreeReader&) = delete;

    // Folders read so far (each reading counts), for tests and the bench.
    std::size_t foldersRead() const { return _foldersRead.load(); }

private:
    using Key = std::pair<dev_t, ino_t>;
    // A sub-folder as its parent lists it.
    struct SubFolder {
        Key key;
        bool link = false;
    };
    struct Node {
        std::string absolute;
        Key key;
        int watch = -1;
        bool readable = true;
        std::map<std::string, SubFolder> subFolders;
        std::vector<LibraryTreeSnapshot::Video> videos;
        std::shared_ptr<const LibraryTreeSnapshot::Folder> shown;
    };
    // A folder to read: where it is and how it was reached.
    struct Pending {
        std::string path;
        std::string absolute;
        Key key;
        bool link = false;
    };
    struct Listing {
        int error = 0;
        std::map<std::string, SubFolder> subFolders;
        std::vector<LibraryTreeSnapshot::Video> videos;
    };

    void _run();
    void _openInotify();
    void _readAll();
    void _rootLost();
    void _readEvents();
    void _changeSeen(const std::string& path);
    void _refresh();
    void _add(std::vector<Pending> pending);
    void _drop(const std::string& path);
    void _watch(const std::string& path, Node& node);
    Listing _list(const std::string& path, const std::string& absolute);
    void _warnUnreadable(const std::string& absolute, int error);
    void _publish();

    const std::string _root;
    const Settings _settings;
    const Publish _onPublish;
    int _inotify = -1;
    int _wake = -1;
    std::atomic<std::size_t> _foldersRead{0};
    // Set when the reader is to stop: a long reading gives up between two folders.
    std::atomic<bool> _stopping{false};

    // Owned by the thread.
    bool _available = false;
    bool _changed = false;
    bool _watchLimitLogged = false;
    std::unordered_map<std::string, Node> _nodes;
    std::map<Key, std::string> _visited;
    std::unordered_map<int, std::string> _watches;
    // Sub-folders left out because their folder is read elsewhere, by path, to read once that
    // other way goes.
    std::map<std::string, Pending> _skipped;
    std::set<std::string> _skipsLogged;
    std::set<std::string> _unreadableWarned;
    std::set<std::string> _unwatched;
    std::set<std::string> _dirty;
    std::optional<Clock::time_point> _burstStart;
    std::optional<Clock::time_point> _dueAt;
    Clock::time_point _nextUnwatched;
    Clock::time_point _nextLook;

    std::thread _thread;
};

} // namespace lumora
