#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QTimer>

#include "services/media_server/tv_library.hpp"

namespace lumora {

class MediaLibrary;
class VideoFileModel;
struct MediaDetails;

// Makes the TV media server's TvLibrary out of what the app knows: the list of videos (with their
// paths relative to the chosen folder) and the media details of each. A change of either is
// published a moment later, once, however many came meanwhile. Where videos were left comes with
// them, read once per publication.
class TvLibraryFeed {
public:
    using Publish = std::function<void(TvLibrary)>;
    // Where videos were left, most recently watched first.
    using ReadProgress = std::function<std::vector<PlaybackProgress>()>;
    struct File {
        std::string relativePath;
        std::string absolutePath;
        std::uint64_t size = 0;
        // Milliseconds since the epoch, 0 when not known (the server reads them from the disk).
        std::int64_t modified = 0;
        std::int64_t added = 0;
    };

    // A new list is published soon; details, which arrive in a stream while files are read, in
    // batches, so TVs are not told of a change many times a second.
    static constexpr std::chrono::milliseconds kListDelay{300};
    static constexpr std::chrono::milliseconds kDetailsDelay{2000};

    // `details` may be null: the videos are then published without them.
    TvLibraryFeed(std::shared_ptr<MediaLibrary> details, Publish publish);
    ~TvLibraryFeed();
    TvLibraryFeed(const TvLibraryFeed&) = delete;
    TvLibraryFeed& operator=(const TvLibraryFeed&) = delete;

    // Every video of the library and the folders without videos, relative to the chosen folder.
    void setFiles(std::vector<File> files, std::vector<std::string> emptyFolders = {});
    // Where the videos were left is read from `read` with each publication from now on.
    void followProgress(ReadProgress read);
    // A position or a "watched" changed: published with the details' delay, since a playing page
    // saves every few seconds.
    void progressChanged();
    // The controller's list: full paths of the videos directly in `folder`. The same list (the
    // same shared list) again changes nothing.
    void setVideos(const std::optional<std::string>& folder,
                   const std::shared_ptr<const std::vector<VideoFileModel>>& videos);

    // What the media details say of a video: its length, picture, sound and its own text subtitle
    // tracks (picture ones, PGS or DVD, are not offered: TVs take SubRip).
    static void describe(TvLibrary::Video& video, const MediaDetails& details);

private:
    void _publish();
    void _schedule(std::chrono::milliseconds delay);

    std::shared_ptr<MediaLibrary> _details;
    Publish _publishTo;
    ReadProgress _readProgress;
    int _listening = -1;
    std::vector<File> _files;
    std::vector<std::string> _emptyFolders;
    std::uint64_t _version = 0;
    std::optional<std::string> _folder;
    std::shared_ptr<const std::vector<VideoFileModel>> _videos;
    QTimer _timer;
};

} // namespace lumora
