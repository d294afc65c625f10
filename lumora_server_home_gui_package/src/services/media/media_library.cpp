/*
 * Keeps `MediaDetails` for each listed video path and fills them in on the Qt event loop.
 * `setPaths` and `update` add paths as pending and queue them in `_toLook`. The zero-interval
 * `_worker` drains that queue in time slices through `_look`, which answers from the entry or the
 * cache, or submits the path to the probe pool. `_answered` stores each result in the cache, which
 * `_flusher` writes within a second, and passes it through `_set`. `_set` keeps `_pending`
 * counted, bumps the revision on a change and batches changed paths for the listeners through
 * `_notifier`. `_reading` holds the key each path was submitted with, so stale answers are
 * dropped.
 */
#include "services/media/media_library.hpp"

#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>

#include "utils/log_text.hpp"
#include "utils/logger.hpp"

namespace lumora {

namespace {

QString cacheFolderFor(const QString& chosen)
{
    if (!chosen.isEmpty()) return chosen;
    // An empty choice means the platform's writable cache folder plus "/media".
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/media";
}

} // namespace

MediaLibrary::MediaLibrary(Options options) : _options(std::move(options))
{
    _options.cacheFolder = cacheFolderFor(_options.cacheFolder);
    _cache = std::make_unique<MediaCache>(_options.cacheFolder, _options.cacheLimits);
    _pool = std::make_unique<MediaProbePool>(
        _options.probe, [this](const std::string& path, MediaProbePool::Outcome outcome, const nlohmann::json& answer) {
            // Every answer of the pool comes back through `_answered`, which uses this object and
            // the cache.
            _answered(path, outcome, answer);
        });
    // A zero-interval timer fires whenever the event loop has no other events waiting, so slices
    // interleave with the rest of the app.
    _worker.setInterval(0);
    connect(&_worker, &QTimer::timeout, this, &MediaLibrary::_work);
    _notifier.setSingleShot(true);
    _notifier.setInterval(_options.notifyPeriod);
    connect(&_notifier, &QTimer::timeout, this, [this] {
        // The batch is taken out before any listener runs, so changes a listener causes go into
        // the next batch.
        std::vector<std::string> changed(_changedPaths.begin(), _changedPaths.end());
        _changedPaths.clear();
        const auto listeners = _listeners;
        for (const auto& [handle, listener] : listeners) listener(changed);
    });
    // Written in batches: one transaction per second at most, not one per file.
    _flusher.setSingleShot(true);
    _flusher.setInterval(std::chrono::seconds(1));
    connect(&_flusher, &QTimer::timeout, this, [this] { _cache->flush(); });
}

MediaLibrary::~MediaLibrary()
{
    // The pool goes first, before the final flush, since its callback uses this object and the
    // cache.
    _pool.reset();
    _cache->flush();
}

void MediaLibrary::setPaths(const std::vector<std::string>& paths)
{
    std::unordered_set<std::string> listed(paths.begin(), paths.end());
    for (auto it = _entries.begin(); it != _entries.end();) {
        if (listed.contains(it->first)) {
            ++it;
            continue;
        }
        // A dropped pending entry no longer counts as pending.
        if (it->second.details.state == MediaDetails::State::pending) --_pending;
        it = _entries.erase(it);
    }
    // Queued reads of paths no longer listed are cancelled and forgotten in `_reading`, so any
    // answer for them returns early.
    _pool->cancelQueued([&](const std::string& path) {
        if (listed.contains(path)) return false;
        _reading.erase(path);
        return true;
    });
    // Every path is looked at again; `_look` passes over entries whose key still matches and whose
    // details are known.
    _toLook.assign(paths.begin(), paths.end());
    for (const auto& path : paths) {
        if (!_entries.contains(path)) {
            _entries.emplace(path, Entry{});
            ++_pending;
        }
    }
    if (!_toLook.empty()) _worker.start();
}

void MediaLibrary::update(const std::vector<std::string>& gone, const std::vector<std::string>& lookAt)
{
    if (!gone.empty()) {
        const std::unordered_set<std::string> unlisted(gone.begin(), gone.end());
        for (const auto& path : gone) {
            const auto found = _entries.find(path);
            if (found == _entries.end()) continue;
            if (found->second.details.state == MediaDetails::State::pending) --_pending;
            _entries.erase(found);
        }
        _pool->cancelQueued([&](const std::string& path) {
            if (!unlisted.contains(path)) return false;
            _reading.erase(path);
            return true;
        });
    }
    for (const auto& path : lookAt) {
        // Only a new path gets a pending entry; known ones keep their details until looked at.
        if (_entries.try_emplace(path).second) ++_pending;
        _toLook.push_back(path);
    }
    if (!_toLook.empty()) _worker.start();
}

void MediaLibrary::_work()
{
    QElapsedTimer slice;
    slice.start();
    // Runs for about `_options.slice` milliseconds, then gives the event loop back; the timer
    // calls again while work is left.
    while (!_toLook.empty() && slice.elapsed() < _options.slice.count()) {
        const std::string path = std::move(_toLook.front());
        _toLook.pop_front();
        _look(path);
    }
    if (_toLook.empty()) _worker.stop();
}

void MediaLibrary::_look(const std::string& path)
{
    const auto found = _entries.find(path);
    if (found == _entries.end()) return;
    const auto key = MediaCache::keyOf(path);
    if (!key) {
        // Gone or unreadable: the next list says whether it is still there.
        if (found->second.details.state == MediaDetails::State::pending) _set(path, {"", MediaDetails::unknown()});
        return;
    }
    // Same key and already known: the file is unchanged.
    if (found->second.key == *key && found->second.details.state != MediaDetails::State::pending) return;
    // Already submitted under this key: no second read.
    if (const auto reading = _reading.find(path); reading != _reading.end() && reading->second == *key) return;
    if (auto cached = _cache->find(path, *key)) {
        _set(path, {*key, std::move(*cached)});
        return;
    }
    // New or changed: pending until the helper has read it.
    if (found->second.details.state != MediaDetails::State::pending) _set(path, {*key, MediaDetails::pending()});
    // The key is kept so `_answered` can tell the answer belongs to this version of the file.
    found->second.key = *key;
    _reading[path] = *key;
    _pool->submit(path, _cache->thumbnailPath(*key));
}

void MediaLibrary::_answered(const std::string& path, MediaProbePool::Outcome outcome, const nlohmann::json& answer)
{
    const auto reading = _reading.find(path);
    if (reading == _reading.end()) return;
    const std::string key = reading->second;
    _reading.erase(reading);
    const auto found = _entries.find(path);
    // An answer for an entry that is gone, or for an older key, is dropped.
    if (found == _entries.end() || found->second.key != key) return;

    if (outcome == MediaProbePool::Outcome::unavailable) {
        // Not the file's fault: shown as unknown now, not remembered, read again at the next list.
        _set(path, {key, MediaDetails::unknown()});
        // Clearing the key makes the next `_look` miss the check above and submit again.
        found->second.key.clear();
        return;
    }
    MediaDetails details =
        outcome == MediaProbePool::Outcome::answered ? MediaDetails::fromHelperAnswer(answer) : MediaDetails::unknown();
    if (details.state == MediaDetails::State::unknown && answer.is_object() && answer.contains("error"))
        logger.i("No details for " + logSafe(path) + ": " + logSafe(answer.value("error", std::string())));
    // A file that changed while it was read is read again at the next look; its answer still stands.
    _cache->store(path, key, details);
    // The flusher starts only when idle, so one flush covers each answer of the next second.
    if (!_flusher.isActive()) _flusher.start();
    _set(path, {key, std::move(details)});
}

void MediaLibrary::_set(const std::string& path, Entry entry)
{
    // `operator[]` makes a pending entry when the path is missing.
    auto& current = _entries[path];
    const bool wasPending = current.details.state == MediaDetails::State::pending;
    const bool isPending = entry.details.state == MediaDetails::State::pending;
    if (wasPending && !isPending) --_pending;
    if (!wasPending && isPending) ++_pending;
    const bool changed = current.details != entry.details || current.key != entry.key;
    // Revisions come from one counter for all paths: an unchanged entry keeps its number, a
    // changed one gets the next.
    const std::uint64_t revision = changed ? ++_generation : current.revision;
    current = std::move(entry);
    current.revision = revision;
    if (changed) _changed(path);
}

void MediaLibrary::_changed(const std::string& path)
{
    _changedPaths.insert(path);
    if (!_notifier.isActive()) _notifier.start();
}

MediaDetails MediaLibrary::details(const std::string& path) const
{
    const auto found = _entries.find(path);
    return found == _entries.end() ? MediaDetails::pending() : found->second.details;
}

std::uint64_t MediaLibrary::revision(const std::string& path) const
{
    const auto found = _entries.find(path);
    return found == _entries.end() ? 0 : found->second.revision;
}

std::string MediaLibrary::thumbnailVersion(const std::string& path) const
{
    const auto found = _entries.find(path);
    if (found == _entries.end() || !found->second.details.hasThumbnail) return {};
    // The key changes whenever the file's size, time or inode do, so the version does too.
    return found->second.key;
}

QString MediaLibrary::thumbnailFile(const std::string& path) const
{
    const std::string version = thumbnailVersion(path);
    return version.empty() ? QString() : _cache->thumbnailPath(version);
}

int MediaLibrary::listen(Listener listener)
{
    _listeners.emplace(_nextHandle, std::move(listener));
    return _nextHandle++;
}

void MediaLibrary::unlisten(int handle)
{
    _listeners.erase(handle);
}

} // namespace lumora
