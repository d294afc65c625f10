#pragma once

#include <list>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace lumora {

// Subtitle tracks converted to WebVTT lately, by file, subtitle stream and the file's size and
// modification time: converting a track embedded in a film reads the whole film, so it is done
// once per version of the file, not once per request.
class SubtitleTrackCache {
public:
    // What the file is now, for the key of a conversion about to start; nothing when it is no
    // regular file.
    struct Version {
        qint64 size = 0;
        QDateTime modified;
        bool operator==(const Version&) const = default;
    };
    static std::optional<Version> versionOf(const QString& path);

    static constexpr std::size_t kEntries = 16;
    static constexpr qint64 kBytes = qint64(48) * 1024 * 1024;

    // The converted track (FFmpeg's WebVTT output), while the file is still the version it was
    // converted from.
    std::optional<QByteArray> find(const QString& path, int stream);
    void store(const QString& path, int stream, const Version& version, QByteArray track);

private:
    struct Entry {
        QString path;
        int stream = 0;
        Version version;
        QByteArray track;
    };

    // Most recently used first.
    std::list<Entry> _entries;
    qint64 _bytes = 0;
};

} // namespace lumora
