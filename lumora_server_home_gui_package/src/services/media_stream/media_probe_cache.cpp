/*
 * Keeps what ffprobe said of recently played files in a list ordered by last use, each entry
 * stamped with its file's size and modification time. find() drops an entry whose file no longer
 * matches its stamp and moves a matching one to the front. store() carries the key frames of an
 * unchanged earlier probe into the new one. learnKeyFrame() relies on find() having put the file's
 * entry first.
 */
#include "services/media_stream/media_probe_cache.hpp"

#include <QFileInfo>

namespace lumora {

std::optional<std::pair<qint64, QDateTime>> MediaProbeCache::stamp(const QString& path)
{
    const QFileInfo file(path);
    // A folder or a missing file has no stamp, so it is neither stored nor found.
    if (!file.isFile()) return std::nullopt;
    return std::make_pair(file.size(), file.lastModified());
}

std::optional<MediaProbe> MediaProbeCache::find(const QString& path)
{
    for (auto entry = _entries.begin(); entry != _entries.end(); ++entry) {
        if (entry->path != path) continue;
        const auto now = stamp(path);
        // A changed or vanished file loses its entry, so nothing it listed is used again.
        if (!now || now->first != entry->size || now->second != entry->modified) {
            _entries.erase(entry);
            return std::nullopt;
        }
        // splice moves the node itself, so `entry` stays valid for the return below.
        _entries.splice(_entries.begin(), _entries, entry);
        return entry->probe;
    }
    return std::nullopt;
}

std::optional<MediaProbe> MediaProbeCache::learnKeyFrame(const QString& path, double keyFrame, double until)
{
    if (!find(path)) return std::nullopt;
    // find() moved the file's entry to the front.
    _entries.front().probe.learnKeyFrame(keyFrame, until);
    return _entries.front().probe;
}

void MediaProbeCache::store(const QString& path, const MediaProbe& probe)
{
    const auto now = stamp(path);
    if (!now) return;
    MediaProbe kept = probe;
    for (auto entry = _entries.begin(); entry != _entries.end(); ++entry) {
        if (entry->path == path) {
            // The key frames found before are still the file's while it is unchanged.
            if (entry->size == now->first && entry->modified == now->second) kept.learnKeyFramesOf(entry->probe);
            _entries.erase(entry);
            break;
        }
    }
    _entries.push_front(Entry{path, now->first, now->second, std::move(kept)});
    // With kEntries at 64, the 65th stored file drops the least recently used one at the back.
    if (_entries.size() > kEntries) _entries.pop_back();
}

} // namespace lumora
