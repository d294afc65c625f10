/*
 * Holds recently converted WebVTT tracks in a list ordered by last use, keyed by path and stream
 * and checked against the file's size and modification time. find drops a stale entry and moves a
 * hit to the front; store replaces any entry with the same key, then evicts from the back. _bytes
 * is always the sum of the held tracks' sizes.
 */
#include "services/media_stream/subtitle_track_cache.hpp"

#include <QFileInfo>

namespace lumora {

std::optional<SubtitleTrackCache::Version> SubtitleTrackCache::versionOf(const QString& path)
{
    const QFileInfo file(path);
    if (!file.isFile()) return std::nullopt;
    return Version{file.size(), file.lastModified()};
}

std::optional<QByteArray> SubtitleTrackCache::find(const QString& path, int stream)
{
    for (auto entry = _entries.begin(); entry != _entries.end(); ++entry) {
        if (entry->path != path || entry->stream != stream) continue;
        // A changed or vanished file (versionOf gives nothing) makes the entry stale, so it is
        // erased and the caller converts again.
        if (versionOf(path) != entry->version) {
            _bytes -= entry->track.size();
            _entries.erase(entry);
            return std::nullopt;
        }
        _entries.splice(_entries.begin(), _entries, entry);
        return entry->track;
    }
    return std::nullopt;
}

void SubtitleTrackCache::store(const QString& path, int stream, const Version& version, QByteArray track)
{
    for (auto entry = _entries.begin(); entry != _entries.end(); ++entry) {
        if (entry->path == path && entry->stream == stream) {
            _bytes -= entry->track.size();
            _entries.erase(entry);
            break;
        }
    }
    _bytes += track.size();
    _entries.push_front(Entry{path, stream, version, std::move(track)});
    // The size() > 1 test keeps the newest entry even when it alone exceeds kBytes: a 60 MiB track
    // stays, and every older one goes.
    while (_entries.size() > 1 && (_entries.size() > kEntries || _bytes > kBytes)) {
        _bytes -= _entries.back().track.size();
        _entries.pop_back();
    }
}

} // namespace lumora
