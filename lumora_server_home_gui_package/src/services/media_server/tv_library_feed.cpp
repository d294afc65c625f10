/*
 * Turns the library's files, its empty folders and, once followed, playback progress into
 * TvLibrary snapshots handed to the publish callback. Every change goes through _schedule, which
 * arms one single-shot timer, so bursts of file lists, media-detail notices and progress changes
 * coalesce into one _publish. Each publication takes the next version number and reads details,
 * thumbnails and progress at that moment, so a snapshot shows the latest state rather than the
 * state at the time of the change.
 */
#include "services/media_server/tv_library_feed.hpp"

#include "models/video_file/video_file_model.hpp"
#include "services/media/media_library.hpp"

namespace lumora {

TvLibraryFeed::TvLibraryFeed(std::shared_ptr<MediaLibrary> details, Publish publish)
    : _details(std::move(details)), _publishTo(std::move(publish))
{
    _timer.setSingleShot(true);
    QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] { _publish(); });
    if (_details)
        _listening = _details->listen([this](const std::vector<std::string>& changed) {
            // An empty notice names no changed video and schedules nothing.
            if (!changed.empty()) _schedule(kDetailsDelay);
        });
}

void TvLibraryFeed::_schedule(std::chrono::milliseconds delay)
{
    // A sooner publication replaces a later one; a later one waits for the sooner.
    if (_timer.isActive() && _timer.remainingTimeAsDuration() <= delay) return;
    _timer.start(delay);
}

TvLibraryFeed::~TvLibraryFeed()
{
    // The handle from the constructor is returned so the library stops calling a lambda that holds
    // this destroyed feed.
    if (_details) _details->unlisten(_listening);
}

void TvLibraryFeed::setFiles(std::vector<File> files, std::vector<std::string> emptyFolders)
{
    _files = std::move(files);
    _emptyFolders = std::move(emptyFolders);
    _schedule(kListDelay);
}

void TvLibraryFeed::followProgress(ReadProgress read)
{
    _readProgress = std::move(read);
    _schedule(kListDelay);
}

void TvLibraryFeed::progressChanged()
{
    if (_readProgress) _schedule(kDetailsDelay);
}

void TvLibraryFeed::setVideos(const std::optional<std::string>& folder,
                              const std::shared_ptr<const std::vector<VideoFileModel>>& videos)
{
    // `videos` is compared as a pointer, not by contents; `_version > 0` lets calls before the
    // first publication go through even when nothing changed.
    if (folder == _folder && videos == _videos && _version > 0) return;
    _folder = folder;
    _videos = videos;
    std::vector<File> files;
    if (folder && videos) {
        std::string prefix = *folder;
        // With the slash added, folder "/media/a" does not take "/media/ab/x.mkv", and
        // "/media/a/Show/e1.mkv" becomes "Show/e1.mkv".
        if (prefix.empty() || prefix.back() != '/') prefix += '/';
        files.reserve(videos->size());
        for (const auto& video : *videos) {
            if (video.path().rfind(prefix, 0) != 0) continue;
            files.push_back({.relativePath = video.path().substr(prefix.size()),
                             .absolutePath = video.path(),
                             .size = std::uint64_t(std::max<std::int64_t>(0, video.size()))});
        }
    }
    // This list names no empty folders, so any set earlier are replaced by none.
    setFiles(std::move(files));
}

void TvLibraryFeed::describe(TvLibrary::Video& video, const MediaDetails& details)
{
    video.duration = details.duration;
    video.container = details.container;
    if (details.video) {
        video.videoCodec = details.video->codec;
        video.width = details.video->width;
        video.height = details.video->height;
    }
    if (!details.audio.empty()) {
        video.audioCodec = details.audio.front().codec;
        video.audioChannels = details.audio.front().channels;
    }
    for (std::size_t track = 0; track < details.subtitles.size(); ++track) {
        const auto& subtitle = details.subtitles[track];
        // `track` counts every subtitle stream, text or not, so it stays the "0:s:<track>" index.
        // For example, a PGS stream followed by an SRT stream gives one entry with track 1.
        if (!subtitle.text) continue;
        video.subtitles.push_back(
            {.language = subtitle.language == "und" ? std::string() : subtitle.language, .track = int(track)});
    }
}

void TvLibraryFeed::_publish()
{
    TvLibrary library;
    // The version is incremented before use, so the first snapshot is version 1.
    library.version = ++_version;
    library.folders = _emptyFolders;
    library.videos.reserve(_files.size());
    for (const File& file : _files) {
        TvLibrary::Video video{.relativePath = file.relativePath,
                               .absolutePath = file.absolutePath,
                               .size = file.size,
                               .modified = file.modified,
                               .added = file.added};
        if (_details) {
            // The details are keyed by the path the library was given: the full path.
            const MediaDetails details = _details->details(file.absolutePath);
            // A video whose details are not ready yet goes out with its path, size and times only;
            // the listener's later notice schedules a publication that fills them in.
            if (details.state == MediaDetails::State::ready) {
                describe(video, details);
                if (details.hasThumbnail)
                    video.thumbnailFile = _details->thumbnailFile(file.absolutePath).toStdString();
            }
        }
        library.videos.push_back(std::move(video));
    }
    if (_readProgress) library.progress = _readProgress();
    _publishTo(std::move(library));
}

} // namespace lumora
