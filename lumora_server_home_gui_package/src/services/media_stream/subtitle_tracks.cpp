/*
 * Finds a video's subtitle tracks and writes them as JSON. sidecars scans the video's folder for
 * .srt and .vtt files named after it and labels each from the language tag in its name. embedded
 * turns the probe's subtitle streams into tracks and marks those whose codec is not a text codec.
 * listing writes both as {"tracks": [...]}, with a .vtt URL for each text track. Both kinds of
 * track get their language label from languageName.
 */
#include "services/media_stream/subtitle_tracks.hpp"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include <nlohmann/json.hpp>

#include "services/library/relative_path.hpp"

namespace lumora {

namespace {

// A sidecar larger than this is not a subtitle file.
constexpr qint64 kLargestSidecar = qint64(20) * 1024 * 1024;

} // namespace

std::optional<QString> SubtitleTracks::languageName(const QString& code)
{
    // Codes of other lengths are refused before QLocale is asked, so "english" or "x" gives
    // nothing.
    if (code.size() < 2 || code.size() > 3) return std::nullopt;
    const QLocale::Language language = QLocale::codeToLanguage(code.toLower(), QLocale::AnyLanguageCode);
    // An unknown code comes back as AnyLanguage; C is treated as no language either.
    if (language == QLocale::AnyLanguage || language == QLocale::C) return std::nullopt;
    return QLocale::languageToString(language);
}

std::vector<SubtitleTracks::Track> SubtitleTracks::sidecars(const QString& videoPath)
{
    const QFileInfo video(videoPath);
    const QString base = video.completeBaseName();
    // Only readable regular files, sorted by name, so an unchanged folder gives the same "file-N"
    // ids on every listing.
    const QFileInfoList entries = video.dir().entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    std::vector<Track> found;
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        const QString extension = entry.suffix().toLower();
        // The prefix must be the base name plus a dot, so for "Film.mkv" the file "Film.srt"
        // matches and "Film2.srt" does not. The extension is compared in lower case.
        if ((extension != u"srt" && extension != u"vtt") || !name.startsWith(base + u'.')) continue;
        if (entry.size() > kLargestSidecar) continue;
        // What lies between the base name and the extension: "", "en", "en.forced", ...
        const QString middle =
            name.mid(base.size() + 1, std::max(0, int(name.size() - base.size() - extension.size() - 2)));
        // The id and number come from the count kept so far, so skipped files leave no gaps in the
        // numbering.
        Track track{.id = "file-" + std::to_string(found.size()),
                    .file = entry.absoluteFilePath(),
                    .number = int(found.size())};
        // For "Film.en.forced.srt" with base "Film", middle is 18 − 4 − 3 − 2 = 9 characters,
        // "en.forced". That gives the tags en and forced and the label "English (forced)". For
        // "Film.srt" the length is clamped from −1 to 0, and the label is the file name.
        const QStringList tags = middle.split(u'.', Qt::SkipEmptyParts);
        if (!tags.isEmpty()) {
            if (const auto language = languageName(tags.front())) {
                track.language = tags.front().toStdString();
                QString label = *language;
                if (tags.size() > 1) label += " (" + tags.mid(1).join(u' ') + ")";
                track.label = label.toStdString();
            } else {
                // When the first tag names no language, as in "Film.director.srt", the whole
                // middle text becomes the label.
                track.label = middle.toStdString();
            }
        } else {
            track.label = name.toStdString();
        }
        found.push_back(std::move(track));
    }
    return found;
}

bool SubtitleTracks::isTextCodec(const std::string& codec)
{
    // Names are compared exactly; any codec not listed counts as a picture format and gets no URL.
    static const char* const text[] = {"subrip", "srt",      "ass",       "ssa",        "webvtt", "mov_text",
                                       "text",   "microdvd", "subviewer", "subviewer1", "sami",   "realtext",
                                       "mpl2",   "pjs",      "vplayer",   "jacosub",    "stl"};
    for (const char* name : text)
        if (codec == name) return true;
    return false;
}

std::vector<SubtitleTracks::Track> SubtitleTracks::embedded(const MediaProbe& probe)
{
    std::vector<Track> found;
    // Numbering counts only subtitle streams, so "track-0" is the first subtitle stream, whatever
    // its index in the container.
    for (const auto& stream : probe.streamsOf("subtitle")) {
        const int number = int(found.size());
        Track track{.id = "track-" + std::to_string(number),
                    .language = stream.language == "und" ? "" : stream.language,
                    .embedded = true,
                    .text = isTextCodec(stream.codec),
                    .number = number};
        const auto language = languageName(QString::fromStdString(track.language));
        if (!stream.title.empty())
            track.label = stream.title;
        else if (language)
            track.label = language->toStdString();
        else
            track.label = "Track " + std::to_string(number + 1);
        if (!track.text) track.label += " (picture subtitles, not shown)";
        found.push_back(std::move(track));
    }
    return found;
}

QByteArray SubtitleTracks::listing(const std::vector<Track>& tracks, std::string_view videoPath)
{
    // Every URL shares this prefix, built from RelativePath::encoded of the video path.
    const std::string base = "/subtitles/" + RelativePath::encoded(videoPath).toStdString() + "/";
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& track : tracks) {
        nlohmann::ordered_json item;
        item["id"] = track.id;
        item["label"] = track.label;
        if (!track.language.empty()) item["language"] = track.language;
        item["source"] = track.embedded ? "embedded" : "file";
        item["text"] = track.text;
        if (track.text) item["url"] = base + track.id + ".vtt";
        list.push_back(std::move(item));
    }
    nlohmann::ordered_json document;
    document["tracks"] = std::move(list);
    // With replace, invalid UTF-8 in a title or file name is written as U+FFFD instead of making
    // dump throw.
    return QByteArray::fromStdString(document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace lumora
