#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QString>

#include "services/media_stream/media_probe.hpp"

namespace lumora {

// The subtitles a listed video has: text files beside it with its base name ("Film.srt",
// "Film.en.srt", "Film.eng.VTT"), then the container's subtitle tracks. Text ones are offered as
// WebVTT; picture ones (PGS, DVD, DVB) are listed as not shown.
class SubtitleTracks {
public:
    struct Track {
        std::string id; // "file-N" (sidecar files in name order) or "track-N" (among the subtitle streams)
        std::string label;
        std::string language; // as the file name or the tag gives it; may be empty
        bool embedded = false;
        bool text = true;
        QString file; // a sidecar's full path
        int number = 0; // N of the id
    };

    // Sidecar files in the video's own folder; nothing from a request reaches the folder listing.
    static std::vector<Track> sidecars(const QString& videoPath);
    static std::vector<Track> embedded(const MediaProbe& probe);
    static bool isTextCodec(const std::string& codec);
    // "English" for "en" or "eng"; nothing for a code that names no language.
    static std::optional<QString> languageName(const QString& code);

    // {"tracks": [...]} with each text track's URL under /subtitles/<relative path>/.
    static QByteArray listing(const std::vector<Track>& tracks, std::string_view videoPath);
};

} // namespace lumora
