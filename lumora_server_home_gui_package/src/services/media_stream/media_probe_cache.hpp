#pragma once

#include <list>
#include <optional>
#include <utility>

#include <QDateTime>
#include <QString>

#include "services/media_stream/media_probe.hpp"

namespace lumora {

// What ffprobe said of the files played lately, so a stream from the start (or a subtitle list
// asked for just before it), or from a key frame an earlier lookup listed (the player asks where
// a stream from a time begins, then for the stream from there), starts FFmpeg at once instead of
// waiting for another ffprobe. An entry counts only while its file keeps its size and
// modification time.
class MediaProbeCache {
public:
    static constexpr std::size_t kEntries = 64;

    std::optional<MediaProbe> find(const QString& path);
    void store(const QString& path, const MediaProbe& probe);
    // Adds a key frame found for the file (MediaProbe::learnKeyFrame) to what is known of it, and
    // gives what is known now; nothing when the file is no longer known or has changed.
    std::optional<MediaProbe> learnKeyFrame(const QString& path, double keyFrame, double until);

private:
    struct Entry {
        QString path;
        qint64 size = 0;
        QDateTime modified;
        MediaProbe probe;
    };
    static std::optional<std::pair<qint64, QDateTime>> stamp(const QString& path);

    // Most recently used first.
    std::list<Entry> _entries;
};

} // namespace lumora
