#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QString>

#include "services/media/media_details.hpp"
#include "utils/sqlite_file.hpp"

namespace lumora {

// How much the media cache keeps: past either limit the entries used longest ago go.
struct MediaCacheLimits {
    std::size_t maxEntries = 50'000;
    std::int64_t maxThumbnailBytes = std::int64_t(256) << 20;
};

// The details already read, kept in a SQLite file in the app's cache folder together with the
// thumbnails (one JPEG per entry), so a second start reads nothing again. An entry belongs to a
// path and to the file's size, modification time and inode (its key): a changed file misses.
// Bounded: past the limits the entries used longest ago go, with their thumbnails. A cache file
// that cannot be read is replaced by an empty one (one warning in the log); an entry that cannot
// be read counts as missing.
class MediaCache {
public:
    using Limits = MediaCacheLimits;

    // Opens (or creates) the cache in `folder`: "details.sqlite" and "thumbnails/".
    explicit MediaCache(QString folder, Limits limits = {});
    ~MediaCache();
    MediaCache(const MediaCache&) = delete;
    MediaCache& operator=(const MediaCache&) = delete;

    // The key of the file at `path` as it is now: 16 hex digits from its path, size, modification
    // time and inode; nothing when the file cannot be read.
    static std::optional<std::string> keyOf(const std::string& path);

    // The entry of `path` when it was stored under `key`; marks it used.
    std::optional<MediaDetails> find(const std::string& path, const std::string& key);
    // Stores (or replaces) the entry of `path`. Written with the next flush().
    void store(const std::string& path, const std::string& key, const MediaDetails& details);
    // Where the thumbnail of the entry with `key` is (or is to be) written.
    QString thumbnailPath(const std::string& key) const;

    // Writes what was stored and used since the last flush in one transaction, then drops the
    // entries used longest ago while over the limits.
    void flush();

    std::size_t size() const { return _entries; }
    std::int64_t thumbnailBytes() const { return _thumbnailBytes; }
    // How many times the cache file was found unreadable and started over.
    int resets() const { return _resets; }

private:
    struct Stored {
        std::string key;
        std::string details;
        std::int64_t thumbnailBytes;
        std::int64_t used;
    };

    void _open();
    bool _tryOpen();
    void _startOver(const std::string& why);
    void _prune();
    std::int64_t _now();

    QString _folder;
    Limits _limits;
    SqliteFile _file;
    std::size_t _entries = 0;
    std::int64_t _thumbnailBytes = 0;
    std::int64_t _clock = 0;
    int _resets = 0;
    // Written by the next flush: new entries, and the use times of entries found.
    std::unordered_map<std::string, Stored> _pendingStores;
    std::unordered_map<std::string, std::int64_t> _pendingUses;
};

} // namespace lumora
