/*
 * Keeps `MediaDetails` per file path in a SQLite table, with one JPEG thumbnail per entry named by
 * its key. `find` and `store` change only two in-memory maps apart from reads; `flush` writes
 * those maps in one transaction and then `_prune` trims the entries used longest ago. `_entries`
 * and `_thumbnailBytes` are running totals read at open and kept in step with each write, so
 * limits are checked without a counting query. A file that cannot be read or written goes through
 * `_startOver`, which deletes it and its thumbnails and opens an empty one. If even that fails,
 * the file is closed, and from then on `find` answers only from stores still in memory.
 */
#include "services/media/media_cache.hpp"

#include <chrono>

#include <sqlite3.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "utils/logger.hpp"
#include "utils/sqlite_file.hpp"
#include "utils/sqlite_statement.hpp"

namespace lumora {

namespace {

constexpr int kSchemaVersion = 1;

bool isCorruption(int code)
{
    // Extended result codes carry the primary code in the low byte, so every variant of
    // SQLITE_CORRUPT or SQLITE_NOTADB matches too.
    code &= 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

} // namespace

MediaCache::MediaCache(QString folder, Limits limits)
    : _folder(std::move(folder)),
      _limits(limits),
      _file(_folder + "/details.sqlite", kSchemaVersion,
            {"CREATE TABLE IF NOT EXISTS entries (path TEXT PRIMARY KEY, key TEXT NOT NULL, details TEXT NOT NULL, "
             "thumbnail_bytes INTEGER NOT NULL, used INTEGER NOT NULL)",
             "CREATE INDEX IF NOT EXISTS entries_used ON entries(used)"})
{
    _open();
}

MediaCache::~MediaCache()
{
    // Stores and uses not yet written reach the file here.
    flush();
}

std::optional<std::string> MediaCache::keyOf(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    // Path, size, modification time to the nanosecond, inode and device, joined by newlines: a
    // change to any of them gives a new key.
    const std::string identity = path + '\n' + std::to_string(status.st_size) + '\n'
                                 + std::to_string(status.st_mtim.tv_sec) + '.' + std::to_string(status.st_mtim.tv_nsec)
                                 + '\n' + std::to_string(status.st_ino) + '\n' + std::to_string(status.st_dev);
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(identity.data(), qsizetype(identity.size())),
                                                       QCryptographicHash::Sha256);
    // The first 8 bytes of the SHA-256 as 16 lowercase hex digits; the key also names the
    // thumbnail file.
    return digest.left(8).toHex().toStdString();
}

QString MediaCache::thumbnailPath(const std::string& key) const
{
    return _folder + "/thumbnails/" + QString::fromStdString(key) + ".jpg";
}

std::int64_t MediaCache::_now()
{
    // Strictly increasing, so entries used in the same millisecond still have an order.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // Example: with `_clock` at 1000 and the wall clock also at 1000, the result is 1001. Since
    // `_clock` starts from the largest stored `used`, a clock set back still gives later times.
    _clock = std::max(_clock + 1, now);
    return _clock;
}

void MediaCache::_open()
{
    // The thumbnails folder exists before anything is stored or read.
    QDir().mkpath(_folder + "/thumbnails");
    if (_tryOpen()) return;
    _startOver("it cannot be read");
}

bool MediaCache::_tryOpen()
{
    if (!_file.open()) return false;
    SqliteStatement totals(_file.handle(),
                           "SELECT count(*), coalesce(sum(thumbnail_bytes), 0), coalesce(max(used), 0) FROM entries");
    // The totals query also proves the table can be read; any failure here makes `_open` start
    // over.
    if (!totals || totals.step() != SQLITE_ROW) return false;
    _entries = std::size_t(totals.integer(0));
    _thumbnailBytes = totals.integer(1);
    _clock = totals.integer(2);
    return true;
}

void MediaCache::_startOver(const std::string& why)
{
    logger.w("The media details cache " + _file.path().toStdString() + " is replaced by an empty one: " + why + ".");
    ++_resets;
    _file.remove();
    // Only our own thumbnails go: the folder holds nothing else.
    QDir thumbnails(_folder + "/thumbnails");
    for (const QString& name : thumbnails.entryList({"*.jpg", "*.jpg.part"}, QDir::Files)) thumbnails.remove(name);
    // Pending stores name thumbnails just deleted, so they are dropped with the file.
    _pendingStores.clear();
    _pendingUses.clear();
    _entries = 0;
    _thumbnailBytes = 0;
    if (!_tryOpen()) {
        logger.w("The media details cache cannot be created; details are kept for this run only.");
        _file.close();
    }
}

std::optional<MediaDetails> MediaCache::find(const std::string& path, const std::string& key)
{
    // A store not yet flushed is newer than the file's row, so it answers first; a different key
    // means the file has changed since.
    if (const auto pending = _pendingStores.find(path); pending != _pendingStores.end()) {
        if (pending->second.key != key) return std::nullopt;
        // The use time goes into the pending store itself, which the next flush writes with the
        // insert.
        pending->second.used = _now();
        return MediaDetails::fromStored(pending->second.details);
    }
    // Without a file, only pending stores are known.
    if (!_file) return std::nullopt;
    SqliteStatement select(_file.handle(), "SELECT key, details FROM entries WHERE path = ?1");
    if (!select) {
        _startOver("a lookup failed (" + std::string(sqlite3_errmsg(_file.handle())) + ")");
        return std::nullopt;
    }
    select.bind(1, path);
    const int result = select.step();
    if (result == SQLITE_DONE) return std::nullopt;
    if (result != SQLITE_ROW) {
        // Other failures, such as a busy file, only miss; only damage starts over.
        if (isCorruption(result)) _startOver("a lookup found it damaged");
        return std::nullopt;
    }
    // A row with another key belongs to an older version of the file; it stays until a store
    // replaces it.
    if (select.text(0) != key) return std::nullopt;
    auto details = MediaDetails::fromStored(select.text(1));
    // A thumbnail that went away (a cleaner emptied the folder) is made again with the details.
    if (details && details->hasThumbnail && !QFileInfo::exists(thumbnailPath(key))) details.reset();
    if (details) _pendingUses[path] = _now();
    return details;
}

void MediaCache::store(const std::string& path, const std::string& key, const MediaDetails& details)
{
    // The size is read from the thumbnail file as it is now, so the thumbnail must be written
    // before this call; with none, the entry counts 0 bytes.
    const std::int64_t bytes = details.hasThumbnail ? QFileInfo(thumbnailPath(key)).size() : 0;
    _pendingStores[path] = Stored{key, details.toStored(), bytes, _now()};
    // The store carries its own use time, so a separate use would only write it twice.
    _pendingUses.erase(path);
}

void MediaCache::flush()
{
    if (!_file || (_pendingStores.empty() && _pendingUses.empty())) return;
    // Both maps are moved out and then cleared, since a moved-from `unordered_map` is valid but
    // not surely empty.
    const auto stores = std::move(_pendingStores);
    const auto uses = std::move(_pendingUses);
    _pendingStores.clear();
    _pendingUses.clear();
    if (!_file.exec("BEGIN IMMEDIATE")) return;
    bool ok = true;
    {
        SqliteStatement previous(_file.handle(), "SELECT key, thumbnail_bytes FROM entries WHERE path = ?1");
        SqliteStatement insert(_file.handle(),
                               "INSERT OR REPLACE INTO entries (path, key, details, thumbnail_bytes, used) "
                               "VALUES (?1, ?2, ?3, ?4, ?5)");
        SqliteStatement touch(_file.handle(), "UPDATE entries SET used = ?2 WHERE path = ?1");
        ok = previous && insert && touch;
        for (const auto& [path, stored] : stores) {
            if (!ok) break;
            previous.bind(1, path);
            // A replaced row's bytes and count are taken off first, so the totals count each path
            // once.
            if (previous.step() == SQLITE_ROW) {
                // The file changed: its old thumbnail is of no use any more.
                const std::string oldKey = previous.text(0);
                // With the same key the file is the new thumbnail itself, so it stays.
                if (oldKey != stored.key) QFile::remove(thumbnailPath(oldKey));
                _thumbnailBytes -= previous.integer(1);
                --_entries;
            }
            previous.reset();
            insert.bind(1, path);
            insert.bind(2, stored.key);
            insert.bind(3, stored.details);
            insert.bind(4, stored.thumbnailBytes);
            insert.bind(5, stored.used);
            ok = insert.step() == SQLITE_DONE;
            insert.reset();
            // If this step failed, the loop stops and `_startOver` reads the totals again from the
            // new file.
            ++_entries;
            _thumbnailBytes += stored.thumbnailBytes;
        }
        for (const auto& [path, used] : uses) {
            if (!ok) break;
            touch.bind(1, path);
            touch.bind(2, used);
            ok = touch.step() == SQLITE_DONE;
            touch.reset();
        }
    }
    // The error text is read before ROLLBACK can replace it; then the whole file is replaced.
    if (!ok || !_file.exec("COMMIT")) {
        const std::string error = sqlite3_errmsg(_file.handle());
        _file.exec("ROLLBACK");
        _startOver("writing to it failed (" + error + ")");
        return;
    }
    // Pruning runs only after a good commit.
    _prune();
}

void MediaCache::_prune()
{
    if (_entries <= _limits.maxEntries && _thumbnailBytes <= _limits.maxThumbnailBytes) return;
    SqliteStatement oldest(_file.handle(), "SELECT path, key, thumbnail_bytes FROM entries ORDER BY used ASC");
    SqliteStatement remove(_file.handle(), "DELETE FROM entries WHERE path = ?1");
    if (!oldest || !remove || !_file.exec("BEGIN IMMEDIATE")) return;
    // Down to 90% of the limits, so the next few entries do not prune again.
    const std::size_t entryGoal = _limits.maxEntries / 10 * 9;
    const std::int64_t bytesGoal = _limits.maxThumbnailBytes / 10 * 9;
    std::vector<std::pair<std::string, std::string>> dropped;
    // Rows come oldest first; all of them are collected and the cursor is reset before any DELETE
    // runs.
    while ((_entries > entryGoal || _thumbnailBytes > bytesGoal) && oldest.step() == SQLITE_ROW) {
        dropped.emplace_back(oldest.text(0), oldest.text(1));
        _thumbnailBytes -= oldest.integer(2);
        --_entries;
    }
    oldest.reset();
    for (const auto& [path, key] : dropped) {
        remove.bind(1, path);
        remove.step();
        remove.reset();
    }
    if (!_file.exec("COMMIT")) {
        _file.exec("ROLLBACK");
        return;
    }
    // Files go only after the commit, so a rolled-back prune deletes no thumbnail.
    for (const auto& [path, key] : dropped) QFile::remove(thumbnailPath(key));
}

} // namespace lumora
