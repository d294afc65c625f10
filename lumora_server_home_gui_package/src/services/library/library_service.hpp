#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>

#include "models/video_file/video_file_model.hpp"
#include "services/file_service/folder_entry.hpp"
#include "services/library/library_tree.hpp"
#include "services/library/served_videos.hpp"

namespace lumora {

class FileService;
class FolderWatcher;

// The one owner of which videos the chosen folder holds: it reads the folder's top level, watches
// it, reads it again after a change (describing only the entries that changed), and keeps the
// served-videos table. What it holds is published as a `Listing`; the controller, the media
// details and the web port's routes listen.
//
// Beside the listing of the top level (what the window and the client apps' rooms offer), the
// library knows the whole tree below the chosen folder, read on a thread of its own: `tree()`.
//
// A video is known by its path relative to the chosen folder ('/'-separated); at the top level
// that is its file name.
class LibraryService {
public:
    using Files = std::vector<std::shared_ptr<const FolderEntry>>;
    using VideoFiles = std::vector<VideoFileModel>;

    // What the library holds at one moment. The lists are shared and never changed once published:
    // a new list is a new pointer.
    struct Listing {
        std::optional<std::string> folder;
        // The folder's video entries, in the order the file system lists them.
        std::shared_ptr<const Files> files = std::make_shared<const Files>();
        // Their descriptions; absent from the moment a folder is read until it is described.
        std::shared_ptr<const VideoFiles> videos;
        // Entries are being described (shown when describing takes a while).
        bool describing = false;
        // False while the chosen folder is not there; the lists are empty then.
        bool available = true;
        // Grows with every new `videos` list.
        std::uint64_t version = 0;
    };
    using Listener = std::function<void(const Listing&)>;
    using TreeListener = std::function<void(const LibraryTree::Snapshot&)>;

    // How the tree is kept current, following LUMORA_FOLDER_WATCH as the top level does: "off"
    // reads it once, "scan" reads it again periodically instead of using inotify.
    static LibraryTree::Settings treeFromEnvironment();

    // A rescan that describes for longer than this shows `describing` meanwhile.
    static constexpr std::chrono::milliseconds kSlowRescan{500};

    explicit LibraryService(std::shared_ptr<FileService> files,
                            LibraryTree::Settings treeSettings = treeFromEnvironment());
    ~LibraryService();
    LibraryService(const LibraryService&) = delete;
    LibraryService& operator=(const LibraryService&) = delete;

    // A folder is being chosen and read: from `beginPick` to the matching `endPick` rescans wait,
    // and one under way drops what it read. `endPick` publishes whether the folder is there and
    // catches up on the changes seen meanwhile.
    void beginPick();
    void endPick();
    // Watches `folder` (before reading it, so nothing changing meanwhile goes unseen), reads its
    // top level and publishes its video entries, their descriptions absent. Raises what the
    // listing raised; nothing is published then.
    QCoro::Task<void> open(std::string folder);
    // Describes the listed entries again and publishes the descriptions.
    QCoro::Task<void> describe();

    const Listing& listing() const { return _listing; }
    std::uint64_t version() const { return _listing.version; }
    // The absolute path of the listed video at `relativePath`, or nothing.
    std::optional<std::string> pathOf(std::string_view relativePath) const;
    // The listed videos by relative path, for the web port's routes.
    ServedVideos& servedVideos() { return _served; }
    // How many times the folder has been read again after a change was seen in it.
    std::size_t rescans() const { return _rescans; }

    // The whole tree as last read; empty before a folder is chosen and until it has been read.
    // Its version grows with every change, also across folders.
    const LibraryTree::Snapshot& tree() const { return _tree ? _tree->snapshot() : _noTree; }
    int listenTree(TreeListener listener);
    void unlistenTree(int handle);

    // Listeners hear every new listing; a listener may unlisten while it is told.
    int listen(Listener listener);
    void unlisten(int handle);

private:
    void _publish(Listing next);
    void _watch(const std::string& folder);
    void _openTree(const std::string& folder);
    void _changed();
    void _availability(bool available);
    void _publishMissing();
    QCoro::Task<void> _rescan();

    std::shared_ptr<FileService> _files;
    Listing _listing;
    ServedVideos _served;
    std::unique_ptr<FolderWatcher> _watcher;
    // Picks under way, and picks started so far: a rescan gives way to a pick, which reads the
    // folder itself, and drops what it read when a pick ran meanwhile.
    int _picking = 0;
    std::size_t _picks = 0;
    bool _rescanWanted = false;
    // The next rescan describes every entry again (the changes taken by a dropped one are lost).
    bool _rescanEverything = false;
    bool _rescanning = false;
    std::size_t _rescans = 0;
    std::map<int, Listener> _listeners;
    std::map<int, TreeListener> _treeListeners;
    int _nextHandle = 0;
    LibraryTree::Settings _treeSettings;
    LibraryTree::Snapshot _noTree = std::make_shared<const LibraryTreeSnapshot>();
    std::unique_ptr<LibraryTree> _tree;
    // A rescan outliving the library sees it expire and gives up.
    std::shared_ptr<const bool> _alive = std::make_shared<const bool>(true);
};

} // namespace lumora
