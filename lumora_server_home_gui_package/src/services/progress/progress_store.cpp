/*
 * Keeps playback positions in an SQLite file and layers an in-memory map of pending changes over
 * it. Each read checks the pending map first, then the file. Each write only updates the pending
 * map, and flush writes all of them in one transaction. A record follows its file through a rename
 * by matching device, inode and size. If the file cannot be read or written, it is replaced by an
 * empty one, or the store falls back to memory only.
 */
#include "services/progress/progress_store.hpp"

#include <algorithm>
#include <cmath>

#include <sqlite3.h>
#include <sys/stat.h>

#include <QDir>

#include "utils/logger.hpp"
#include "utils/sqlite_file.hpp"
#include "utils/sqlite_statement.hpp"

namespace lumora {

namespace {

constexpr int kSchemaVersion = 1;
constexpr const char* kFileName = "/progress.sqlite";
// The column order here is the one that readRow reads and that flush binds, from ?1 to ?9.
constexpr const char* kColumns = "path, device_id, inode, size, position, duration, last_watched, watched, device";

PlaybackProgress readRow(const SqliteStatement& row)
{
    PlaybackProgress progress;
    progress.path = row.text(0);
    progress.file = {std::uint64_t(row.integer(1)), std::uint64_t(row.integer(2)), row.integer(3)};
    progress.position = row.real(4);
    progress.duration = row.real(5);
    progress.lastWatched = row.integer(6);
    progress.watched = row.integer(7) != 0;
    progress.device = row.text(8);
    return progress;
}

} // namespace

std::optional<FileIdentity> FileIdentity::of(const std::string& path)
{
    struct stat status {};
    // If stat fails, for a missing or unreadable file, there is no identity, and callers treat the
    // path as unknown.
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino), std::int64_t(status.st_size)};
}

ProgressStore::ProgressStore(QString folder)
    : _folder(std::move(folder)),
      _file(_folder + kFileName, kSchemaVersion,
            {"CREATE TABLE IF NOT EXISTS progress (path TEXT PRIMARY KEY, device_id INTEGER NOT NULL, "
             "inode INTEGER NOT NULL, size INTEGER NOT NULL, position REAL NOT NULL, duration REAL NOT NULL, "
             "last_watched INTEGER NOT NULL, watched INTEGER NOT NULL, device TEXT NOT NULL)",
             "CREATE INDEX IF NOT EXISTS progress_file ON progress(device_id, inode, size)"})
{
    _open();
}

ProgressStore::~ProgressStore()
{
    flush();
}

bool ProgressStore::isWatchedAt(double position, double duration)
{
    // A duration that is zero, negative or NaN never counts as watched, and neither does a
    // non-finite position. Otherwise either threshold is enough.
    if (!(duration > 0) || !std::isfinite(position)) return false;
    return position >= duration * kWatchedShare || position >= duration - kEndMargin;
}

std::optional<PlaybackProgress> ProgressStore::save(const std::string& path, const FileIdentity& file, double position,
                                                    double duration, const std::string& device, std::int64_t now)
{
    // Looking the record up first also moves a record whose file was renamed to this path, even
    // when the save below writes nothing.
    auto known = find(path, file);
    const bool watched = isWatchedAt(position, duration);
    // A position below kShortestKept that is not watched is not saved, and whatever is already
    // stored, or nothing, is returned.
    if (!watched && !(position >= kShortestKept)) return known;
    PlaybackProgress progress = known.value_or(PlaybackProgress{});
    progress.path = path;
    progress.file = file;
    // A watched video starts again from 0. The watched flag never goes back to false here.
    progress.position = watched ? 0 : position;
    if (duration > 0) progress.duration = duration;
    progress.lastWatched = now;
    progress.watched = progress.watched || watched;
    progress.device = device;
    _put(progress);
    return progress;
}

PlaybackProgress ProgressStore::markWatched(const std::string& path, const FileIdentity& file,
                                            const std::string& device, std::int64_t now)
{
    // Marking a video watched keeps its stored duration and starts a new record when none exists.
    PlaybackProgress progress = find(path, file).value_or(PlaybackProgress{});
    progress.path = path;
    progress.file = file;
    progress.position = 0;
    progress.lastWatched = now;
    progress.watched = true;
    progress.device = device;
    _put(progress);
    return progress;
}

void ProgressStore::forget(const std::string& path)
{
    // A null entry marks the path as deleted until the next flush.
    _pending[path] = std::nullopt;
}

std::optional<PlaybackProgress> ProgressStore::find(const std::string& path, const FileIdentity& file)
{
    // A record under this path counts only when the size still matches. Otherwise the lookup falls
    // back to searching by file identity.
    if (auto stored = _stored(path); stored && stored->file.size == file.size) return stored;
    // Not under this path: the same file (device, inode, size) may have been moved here.
    auto moved = _storedFile(file);
    if (!moved) return std::nullopt;
    // The old path's record is marked deleted, and the record is queued under the new path.
    forget(moved->path);
    moved->path = path;
    _put(*moved);
    return moved;
}

std::vector<PlaybackProgress> ProgressStore::all()
{
    std::map<std::string, PlaybackProgress> known;
    if (_file) {
        SqliteStatement select(_file.handle(), (std::string("SELECT ") + kColumns + " FROM progress").c_str());
        while (select && select.step() == SQLITE_ROW) {
            auto progress = readRow(select);
            known.emplace(progress.path, std::move(progress));
        }
    }
    // Pending entries override rows read from the file. A null entry removes the path.
    for (const auto& [path, pending] : _pending) {
        if (pending)
            known.insert_or_assign(path, *pending);
        else
            known.erase(path);
    }
    std::vector<PlaybackProgress> list;
    list.reserve(known.size());
    for (auto& [path, progress] : known) list.push_back(std::move(progress));
    // Records are sorted newest first by lastWatched. The stable sort keeps ties in path order,
    // which is the map's order.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.lastWatched > b.lastWatched; });
    return list;
}

void ProgressStore::flush()
{
    if (!_file || _pending.empty()) return;
    // The pending changes are moved out, so reads during the transaction see only the file, and
    // pending is empty for any new changes.
    auto pending = std::move(_pending);
    _pending.clear();
    if (!_file.exec("BEGIN IMMEDIATE")) return;
    bool ok = true;
    {
        SqliteStatement insert(_file.handle(), (std::string("INSERT OR REPLACE INTO progress (") + kColumns
                                                + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
                                                   .c_str());
        SqliteStatement remove(_file.handle(), "DELETE FROM progress WHERE path = ?1");
        ok = insert && remove;
        for (const auto& [path, progress] : pending) {
            if (!ok) break;
            if (!progress) {
                remove.bind(1, path);
                ok = remove.step() == SQLITE_DONE;
                remove.reset();
                continue;
            }
            insert.bind(1, progress->path);
            insert.bind(2, std::int64_t(progress->file.device));
            insert.bind(3, std::int64_t(progress->file.inode));
            insert.bind(4, progress->file.size);
            insert.bindReal(5, progress->position);
            insert.bindReal(6, progress->duration);
            insert.bind(7, progress->lastWatched);
            insert.bind(8, std::int64_t(progress->watched ? 1 : 0));
            insert.bind(9, progress->device);
            ok = insert.step() == SQLITE_DONE;
            insert.reset();
        }
    }
    // When any step or the commit fails, the transaction is rolled back and the changes are put
    // back.
    if (!ok || !_file.exec("COMMIT")) {
        const std::string error = sqlite3_errmsg(_file.handle());
        _file.exec("ROLLBACK");
        // What was to be written goes into the new file with the next flush.
        _pending.merge(pending);
        _startOver("writing to it failed (" + error + ")");
    }
}

std::optional<PlaybackProgress> ProgressStore::_stored(const std::string& path)
{
    // A pending entry is returned as it is, and a null one means the path was forgotten.
    if (const auto pending = _pending.find(path); pending != _pending.end()) return pending->second;
    if (!_file) return std::nullopt;
    SqliteStatement select(_file.handle(),
                           (std::string("SELECT ") + kColumns + " FROM progress WHERE path = ?1").c_str());
    if (!select) return std::nullopt;
    select.bind(1, path);
    const int result = select.step();
    if (result == SQLITE_ROW) return readRow(select);
    // Any result other than a row or done counts as a damaged file, and the store starts over.
    if (result != SQLITE_DONE) _startOver("a lookup failed (" + std::string(sqlite3_errmsg(_file.handle())) + ")");
    return std::nullopt;
}

std::optional<PlaybackProgress> ProgressStore::_storedFile(const FileIdentity& file)
{
    // Pending records are checked first, because they are newer than the file.
    for (const auto& [path, pending] : _pending)
        if (pending && pending->file == file) return pending;
    if (!_file) return std::nullopt;
    SqliteStatement select(_file.handle(), (std::string("SELECT ") + kColumns
                                            + " FROM progress WHERE device_id = ?1 AND inode = ?2 AND size = ?3")
                                               .c_str());
    if (!select) return std::nullopt;
    select.bind(1, std::int64_t(file.device));
    select.bind(2, std::int64_t(file.inode));
    select.bind(3, file.size);
    while (select.step() == SQLITE_ROW) {
        auto progress = readRow(select);
        // A record about to be forgotten or rewritten is no longer what the file says.
        if (!_pending.contains(progress.path)) return progress;
    }
    return std::nullopt;
}

void ProgressStore::_put(PlaybackProgress progress)
{
    std::string path = progress.path;
    _pending.insert_or_assign(std::move(path), std::move(progress));
}

// The folder is created before the file is opened.
void ProgressStore::_open()
{
    QDir().mkpath(_folder);
    if (_tryOpen()) return;
    _startOver("it cannot be read");
}

bool ProgressStore::_tryOpen()
{
    return _file.open();
}

void ProgressStore::_startOver(const std::string& why)
{
    logger.w("The playback positions file " + _file.path().toStdString() + " is replaced by an empty one: " + why
             + ".");
    // The number of resets goes up each time the file is replaced.
    ++_resets;
    _file.remove();
    if (!_tryOpen()) {
        logger.w("The playback positions file cannot be created; positions are kept for this run only.");
        // When the store is closed, flush returns early, and positions stay in the pending map
        // only.
        _file.close();
    }
}

} // namespace lumora
