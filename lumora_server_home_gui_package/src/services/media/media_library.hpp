#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QObject>
#include <QString>
#include <QTimer>

#include "services/media/media_cache.hpp"
#include "services/media/media_details.hpp"
#include "services/media/media_probe_pool.hpp"

namespace lumora {

// How a MediaLibrary keeps and reads the details.
struct MediaLibraryOptions {
    // Empty: "media" in the app's cache folder.
    QString cacheFolder;
    MediaCacheLimits cacheLimits;
    MediaProbeOptions probe;
    // Listeners hear of changes at most this often.
    std::chrono::milliseconds notifyPeriod{100};
    // Longest slice of work (reading the cache, looking at files) per turn of the event loop.
    std::chrono::milliseconds slice{4};
};

// The details of every listed video, filled in in the background: known files come from the
// cache, the others go to the media helpers a few at a time, and listeners hear which files
// changed. Everything runs on the event loop in short slices, so a folder of 10,000 videos is
// usable at once and never stalls the window.
class MediaLibrary : public QObject {
public:
    using Listener = std::function<void(const std::vector<std::string>& changedPaths)>;

    using Options = MediaLibraryOptions;

    explicit MediaLibrary(Options options = {});
    // Where the details and pictures are kept (other stores of the library's own keep theirs beside them).
    const QString& cacheFolder() const { return _options.cacheFolder; }
    ~MediaLibrary() override;

    // The listed videos: new ones are looked up, gone ones forgotten, and every listed file is
    // looked at again, so one that changed is read again.
    void setPaths(const std::vector<std::string>& paths);

    // What is known of `path` now (pending when it is not listed or not read yet).
    MediaDetails details(const std::string& path) const;
    // The thumbnail's version (the file's cache key) and file, when `path` has one.
    std::string thumbnailVersion(const std::string& path) const;
    QString thumbnailFile(const std::string& path) const;
    // Listed files whose details are still being looked for.
    std::size_t pending() const { return _pending; }
    // Grows with every change of any file's details, and of one file's; listeners hear of changes
    // a moment later, so those who keep something made of the details compare these.
    std::uint64_t generation() const { return _generation; }
    std::uint64_t revision(const std::string& path) const;

    int listen(Listener listener);
    void unlisten(int handle);

    const MediaProbePool& pool() const { return *_pool; }
    const MediaCache& cache() const { return *_cache; }

private:
    struct Entry {
        std::string key;
        MediaDetails details;
        std::uint64_t revision = 0;
    };

    void _work();
    void _look(const std::string& path);
    void _answered(const std::string& path, MediaProbePool::Outcome outcome, const nlohmann::json& answer);
    void _set(const std::string& path, Entry entry);
    void _changed(const std::string& path);

    Options _options;
    std::unique_ptr<MediaCache> _cache;
    std::unique_ptr<MediaProbePool> _pool;
    std::unordered_map<std::string, Entry> _entries;
    std::size_t _pending = 0;
    std::uint64_t _generation = 1;
    // Listed files still to be looked at, in list order, and the keys sent to the helpers.
    std::deque<std::string> _toLook;
    std::unordered_map<std::string, std::string> _reading;
    QTimer _worker;
    QTimer _notifier;
    QTimer _flusher;
    std::unordered_set<std::string> _changedPaths;
    std::map<int, Listener> _listeners;
    int _nextHandle = 0;
};

} // namespace lumora
