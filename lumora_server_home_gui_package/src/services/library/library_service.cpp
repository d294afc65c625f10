/*
 * Keeps the chosen folder's top-level listing and its whole tree current, and tells listeners.
 * `open` starts the watch and the tree, reads the top level and publishes entries without
 * descriptions, and `describe` fills them in. After that, watcher callbacks reach `_changed`,
 * which starts a `_rescan` coroutine unless a pick or another rescan is running. The rescan loops
 * while changes keep coming, describes only the entries that changed, and drops what it read when
 * a pick overtakes it. Every listing goes through `_publish`, which raises the version and
 * refreshes the served paths when the videos list pointer changes.
 */
#include "services/library/library_service.hpp"

#include <cstdlib>
#include <unordered_map>
#include <utility>

#include <QElapsedTimer>
#include <QString>

#include "services/file_service/file_service.hpp"
#include "services/file_service/folder_watcher.hpp"
#include "utils/logger.hpp"
#include "utils/video_file_extension.hpp"

namespace lumora {

LibraryTree::Settings LibraryService::treeFromEnvironment()
{
    // Any value but "scan" or "off", or none at all, uses inotify. "off" also sets
    // `unwatchedEvery` to zero, which keeps the reader from ever reading unwatched folders again,
    // so the tree is read once.
    const char* chosen = std::getenv("LUMORA_FOLDER_WATCH");
    const std::string_view mode = chosen ? chosen : "";
    LibraryTree::Settings settings;
    settings.useInotify = mode != "scan" && mode != "off";
    if (mode == "off") settings.unwatchedEvery = std::chrono::milliseconds(0);
    return settings;
}

LibraryService::LibraryService(std::shared_ptr<FileService> files, LibraryTree::Settings treeSettings)
    : _files(std::move(files)), _treeSettings(std::move(treeSettings))
{
}

LibraryService::~LibraryService() = default;

std::optional<std::string> LibraryService::pathOf(std::string_view relativePath) const
{
    return _served.pathOf(QString::fromUtf8(relativePath.data(), qsizetype(relativePath.size())));
}

int LibraryService::listen(Listener listener)
{
    // One counter serves `listen` and `listenTree`, so a handle is never in both maps.
    _listeners.emplace(_nextHandle, std::move(listener));
    return _nextHandle++;
}

void LibraryService::unlisten(int handle)
{
    _listeners.erase(handle);
}

int LibraryService::listenTree(TreeListener listener)
{
    _treeListeners.emplace(_nextHandle, std::move(listener));
    return _nextHandle++;
}

void LibraryService::unlistenTree(int handle)
{
    _treeListeners.erase(handle);
}

void LibraryService::_publish(Listing next)
{
    // Compared by pointer: any freshly made list counts as new, even with equal contents.
    // `next.version` was copied from the current listing and goes up by one.
    if (next.videos != _listing.videos) {
        ++next.version;
        std::vector<std::string> paths;
        // A null list (read but not described yet) leaves the served table with no paths.
        if (next.videos) {
            paths.reserve(next.videos->size());
            for (const auto& video : *next.videos) paths.push_back(video.path());
        }
        _served.setPaths(paths);
    }
    _listing = std::move(next);
    // A listener may unlisten while it is told.
    const auto listeners = _listeners;
    for (const auto& [handle, listener] : listeners)
        if (_listeners.contains(handle)) listener(_listing);
}

void LibraryService::beginPick()
{
    // `_picking` counts picks under way, nested ones too. `_picks` only grows, so a rescan can
    // tell that a pick began and ended while it waited.
    ++_picking;
    ++_picks;
}

QCoro::Task<void> LibraryService::open(std::string folder)
{
    _listing.folder = folder;
    _watch(folder);
    _openTree(folder);
    const auto entries = co_await _files->getFilesByDirectory(folder);
    Files files;
    for (const auto& entry : entries)
        if (VideoFileExtension::isVideoFile(entry.path)) files.push_back(std::make_shared<const FolderEntry>(entry));
    // Copied after the await, so anything changed meanwhile (such as `available`) is kept.
    Listing next = _listing;
    next.files = std::make_shared<const Files>(std::move(files));
    next.videos = nullptr;
    _publish(std::move(next));
}

QCoro::Task<void> LibraryService::describe()
{
    // If the service is destroyed while this coroutine waits, `alive` expires and the loop returns
    // without touching members.
    const std::weak_ptr<const bool> alive = _alive;
    Listing describing = _listing;
    describing.describing = true;
    // The describing flag goes out before the first wait.
    _publish(std::move(describing));
    VideoFiles described;
    // Holding the list pointer keeps its entries alive even if a rescan publishes a new list
    // meanwhile.
    const auto files = _listing.files;
    for (const auto& entry : *files) {
        if (auto video = co_await VideoFileExtension::videoFile(*entry)) described.push_back(std::move(*video));
        if (alive.expired()) co_return;
    }
    Listing next = _listing;
    next.videos = std::make_shared<const VideoFiles>(std::move(described));
    next.describing = false;
    _publish(std::move(next));
}

void LibraryService::_openTree(const std::string& folder)
{
    // Versions keep growing across folders: with the old tree at 7, the new one starts empty at 8
    // and its first reading is 9.
    const std::uint64_t before = tree()->version;
    // The old tree goes first; its reader thread is joined before the new one starts.
    _tree.reset();
    // Runs on the event loop for each new snapshot: it updates the served tree, then tells the
    // tree listeners.
    _tree = std::make_unique<LibraryTree>(folder, _treeSettings, before + 1, [this](const LibraryTree::Snapshot& tree) {
        _served.setTree(*tree);
        const auto listeners = _treeListeners;
        for (const auto& [handle, listener] : listeners)
            if (_treeListeners.contains(handle)) listener(tree);
    });
    // The tree of the folder before is gone: listeners hear of the empty one at once.
    _served.setTree(*_tree->snapshot());
    const auto listeners = _treeListeners;
    for (const auto& [handle, listener] : listeners)
        if (_treeListeners.contains(handle)) listener(_tree->snapshot());
}

void LibraryService::_watch(const std::string& folder)
{
    // The old watcher goes first, and rescan requests of the old folder are forgotten.
    _watcher.reset();
    _rescanWanted = _rescanEverything = false;
    _watcher = _files->watchFolder(
        folder, {.changed = [this] { _changed(); }, .availability = [this](bool there) { _availability(there); }});
}

void LibraryService::endPick()
{
    // Only the outermost endPick acts; with no watcher, no folder was opened and there is nothing
    // to report.
    if (--_picking > 0 || !_watcher) return;
    if (!_watcher->available()) {
        _publishMissing();
        return;
    }
    if (!_listing.available) {
        Listing next = _listing;
        next.available = true;
        _publish(std::move(next));
    }
    // Changes seen during the pick left `_rescanWanted` set; they are read now.
    if (_rescanWanted) _changed();
}

void LibraryService::_changed()
{
    _rescanWanted = true;
    // The flag stays set, so a rescan under way loops once more, or endPick starts one.
    if (_picking || _rescanning) return;
    // Owned by the library's life: it gives up once the library is gone.
    auto rescan = _rescan();
}

void LibraryService::_availability(bool available)
{
    if (_picking) return; // the pick publishes what it finds when it is done
    if (!available) {
        _publishMissing();
        return;
    }
    logger.i("The video folder " + _listing.folder.value_or("") + " is there again.");
    // The rescan it starts publishes the listing with `available` true again.
    _changed();
}

void LibraryService::_publishMissing()
{
    // Clients keep being answered, with an empty list, until the folder is back.
    logger.w("The video folder " + _listing.folder.value_or("") + " is not there any more.");
    // A pending rescan has nothing to read while the folder is gone.
    _rescanWanted = false;
    Listing next = _listing;
    // Fresh empty lists are new pointers, so the version rises and the served paths empty.
    next.files = std::make_shared<const Files>();
    next.videos = std::make_shared<const VideoFiles>();
    next.available = false;
    _publish(std::move(next));
}

QCoro::Task<void> LibraryService::_rescan()
{
    const std::weak_ptr<const bool> alive = _alive;
    _rescanning = true;
    // Loops while changes come in during a pass. It stops under a pick, with no watcher or folder,
    // or when the folder is not there.
    while (_rescanWanted && !_picking && _watcher && _watcher->available() && _listing.folder) {
        _rescanWanted = false;
        ++_rescans;
        const std::string folder = *_listing.folder;
        // Taken before any wait, to see whether a pick came and went meanwhile.
        const std::size_t picks = _picks;
        // Only entries seen changing are described again; the others keep their records.
        FolderWatcher::Changes changes = _watcher->takeChanges();
        // A dropped pass lost the changes it took, so the next one describes everything.
        changes.everything = changes.everything || std::exchange(_rescanEverything, false);
        // What is read here is published only if no pick came in between and the folder is still there.
        const auto overtaken = [&] { return _picks != picks || _picking || !_watcher || !_watcher->available(); };
        std::vector<FolderEntry> entries;
        try {
            auto listing = _files->getFilesByDirectory(folder);
            entries = co_await std::move(listing);
        } catch (...) {
            // Logged by the service; a folder going away is reported by the watcher.
            if (alive.expired()) co_return;
            // After a failed read the loop repeats only if another change came meanwhile; the next
            // pass then describes everything.
            _rescanEverything = true;
            continue;
        }
        if (alive.expired()) co_return;
        if (overtaken()) {
            // Both flags are set so that endPick, or the watcher's availability callback, redoes a
            // full read.
            _rescanWanted = _rescanEverything = true;
            continue;
        }

        // Entries still being written keep what was offered for them before, if anything; entries
        // unchanged keep their identity, so the list changes only where the folder did.
        const auto offeredFiles = _listing.files;
        const auto offeredList = _listing.videos;
        // These maps key on string views into entries held by `offeredFiles` and `offeredList`,
        // which live for the whole pass.
        std::unordered_map<std::string_view, const std::shared_ptr<const FolderEntry>*> offered;
        for (const auto& entry : *offeredFiles) offered.emplace(entry->path, &entry);
        std::unordered_map<std::string_view, const VideoFileModel*> offeredVideos;
        if (offeredList)
            for (const auto& video : *offeredList) offeredVideos.emplace(video.path(), &video);
        // Where the file name starts in an entry's path: both "/v" and "/v/" give 3.
        const std::size_t nameAt = folder.ends_with('/') ? folder.size() : folder.size() + 1;
        struct Pick {
            std::shared_ptr<const FolderEntry> entry;
            std::optional<VideoFileModel> keptVideo;
            // `keep` sets this to false; every other pick is described.
            bool describe = true;
        };
        std::vector<Pick> picked;
        for (auto& entry : entries) {
            if (!VideoFileExtension::isVideoFile(entry.path)) continue;
            const auto before = offered.find(entry.path);
            const std::string_view name = std::string_view(entry.path).substr(nameAt);
            const auto video = offeredVideos.find(entry.path);
            const auto keep = [&] {
                // Reuses the old entry pointer and its old description, if it had one.
                picked.push_back({*before->second,
                                  video == offeredVideos.end() ? std::nullopt : std::optional(*video->second), false});
            };
            // An entry being written keeps its earlier record; a new one is left out until it is
            // finished.
            if (_watcher->isBeingWritten(name)) {
                if (before != offered.end()) keep();
                continue;
            }
            const bool same = before != offered.end() && **before->second == entry;
            // "untouched" means the changes name other files, or name none, and do not ask for
            // everything.
            const bool untouched =
                !changes.everything && (changes.names.empty() || !changes.names.contains(std::string(name)));
            // An entry that was never described is described, even when it did not change.
            if (same && untouched && video != offeredVideos.end()) {
                keep();
                continue;
            }
            // An entry that is the same but was named in the changes keeps its pointer and is
            // described again.
            picked.push_back({same ? *before->second : std::make_shared<const FolderEntry>(std::move(entry))});
        }

        QElapsedTimer describing;
        describing.start();
        bool slowShown = false;
        // Publishes the current listing with only the describing flag changed.
        const auto showDescribing = [&](bool shown) {
            Listing next = _listing;
            next.describing = shown;
            _publish(std::move(next));
        };
        Files files;
        VideoFiles videos;
        files.reserve(picked.size());
        videos.reserve(picked.size());
        for (auto& pick : picked) {
            files.push_back(pick.entry);
            if (!pick.describe) {
                if (pick.keptVideo) videos.push_back(std::move(*pick.keptVideo));
                continue;
            }
            auto describe = VideoFileExtension::videoFile(*pick.entry);
            // Descriptions are awaited one at a time; destruction and overtaking are checked after
            // each.
            auto video = co_await std::move(describe);
            if (alive.expired()) co_return;
            if (overtaken()) break;
            if (video) videos.push_back(std::move(*video));
            // With kSlowRescan at 500 ms, the first description that ends at or past 500 ms
            // publishes describing once.
            if (!slowShown && describing.elapsed() >= kSlowRescan.count()) {
                slowShown = true;
                showDescribing(true);
            }
        }
        if (overtaken()) {
            // Takes back the describing flag that was shown.
            if (slowShown) showDescribing(false);
            _rescanWanted = _rescanEverything = true;
            continue;
        }
        const auto* before = _listing.videos.get();
        // `files` is a vector of shared pointers, so it compares by identity; kept entries make an
        // unchanged folder compare equal. A folder that was unavailable always publishes.
        const bool same = _listing.available && before && *before == videos && *_listing.files == files;
        logger.i("Read the video folder " + folder + " again: " + std::to_string(videos.size()) + " videos"
                 + (same ? ", nothing changed." : "."));
        // Nothing is published, so the version stays.
        if (same) {
            if (slowShown) showDescribing(false);
            continue;
        }
        // One listing: the window and the next rooms see the new list whole; rooms already sent
        // keep the list they were given.
        Listing next = _listing;
        next.files = std::make_shared<const Files>(std::move(files));
        next.videos = std::make_shared<const VideoFiles>(std::move(videos));
        next.describing = false;
        next.available = true;
        _publish(std::move(next));
    }
    _rescanning = false;
}

} // namespace lumora
