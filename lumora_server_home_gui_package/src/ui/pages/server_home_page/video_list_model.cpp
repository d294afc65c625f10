/*
 * Holds the video rows behind the page's cards and answers role queries, with names and sizes from
 * the rows and thumbnails, lengths and states from an optional media library. setVideos replaces
 * the rows, appending when the new list only extends the old one, and rebuilds the path-to-row
 * index. The library's change callback maps changed paths through that index to row ranges and
 * signals them. Replacing the library moves the subscription and refreshes every row.
 */
#include "ui/pages/server_home_page/video_list_model.hpp"

#include <algorithm>

#include <QUrl>

#include "services/media/media_library.hpp"

namespace lumora {

VideoListModel::~VideoListModel()
{
    // Drops the subscription so the library no longer calls back into this destroyed model.
    if (_library) _library->unlisten(_listening);
}

void VideoListModel::setMediaLibrary(std::shared_ptr<MediaLibrary> library)
{
    if (_library) _library->unlisten(_listening);
    _library = std::move(library);
    if (_library)
        _listening = _library->listen([this](const std::vector<std::string>& paths) { _detailsChanged(paths); });
    // Every row's thumbnail, length and state depend on the library, so all existing rows are
    // refreshed.
    if (!_videos.empty()) Q_EMIT dataChanged(index(0), index(int(_videos.size()) - 1));
}

void VideoListModel::_detailsChanged(const std::vector<std::string>& paths)
{
    // One signal per run of neighbouring rows, not one per file.
    std::vector<int> rows;
    rows.reserve(paths.size());
    for (const auto& path : paths)
        if (const auto found = _rowOf.find(path); found != _rowOf.end()) rows.push_back(found->second);
    // Sorting makes neighbouring rows adjacent: rows 7, 3, 4, 5 become 3, 4, 5, 7 and give one
    // signal for rows 3 to 5 and one for row 7.
    std::sort(rows.begin(), rows.end());
    const QList<int> roles = {ThumbnailRole, LengthTextRole, DetailsStateRole};
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        Q_EMIT dataChanged(index(rows[i]), index(rows[j]), roles);
        i = j + 1;
    }
}

void VideoListModel::setVideos(const std::vector<VideoFileModel>& videos)
{
    if (videos == _videos) return;
    // Only a list that keeps every current row in place and adds rows after them counts as growth;
    // e.g. 3 rows becoming the same 3 plus 2 more inserts rows 3 to 4 without a reset.
    const bool grew = videos.size() > _videos.size() && std::equal(_videos.begin(), _videos.end(), videos.begin());
    if (grew) {
        beginInsertRows({}, int(_videos.size()), int(videos.size()) - 1);
        _videos.insert(_videos.end(), videos.begin() + qsizetype(_videos.size()), videos.end());
        endInsertRows();
    } else {
        // Any other change, including removed or reordered rows or a shorter list, resets the
        // whole model.
        beginResetModel();
        _videos = videos;
        endResetModel();
    }
    // The index is rebuilt on both paths; when two rows share a path, the later row wins.
    _rowOf.clear();
    for (std::size_t row = 0; row < _videos.size(); ++row) _rowOf[_videos[row].path()] = int(row);
    Q_EMIT countChanged();
}

int VideoListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent index has no children.
    return parent.isValid() ? 0 : int(_videos.size());
}

QVariant VideoListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(_videos.size())) return {};
    const auto& video = _videos[std::size_t(index.row())];
    switch (role) {
    case NameRole: return QString::fromStdString(video.name());
    case SizeTextRole: return QString::fromStdString(video.sizeText());
    case ThumbnailRole: {
        const QString file = _library ? _library->thumbnailFile(video.path()) : QString();
        return file.isEmpty() ? QUrl() : QUrl::fromLocalFile(file);
    }
    case LengthTextRole:
        // Without a library the length is empty.
        return _library ? QString::fromStdString(_library->details(video.path()).lengthText()) : QString();
    case DetailsStateRole:
        // Without details at all the card is drawn as it always was, neither pending nor unknown.
        return _library ? QString::fromLatin1(MediaDetails::stateName(_library->details(video.path()).state))
                        : QString();
    default: return {};
    }
}

QHash<int, QByteArray> VideoListModel::roleNames() const
{
    return {{NameRole, "name"},
            {SizeTextRole, "sizeText"},
            {ThumbnailRole, "thumbnail"},
            {LengthTextRole, "lengthText"},
            {DetailsStateRole, "detailsState"}};
}

} // namespace lumora
