#include "ui/pages/server_home_page/video_list_model.hpp"

namespace lumora {

void VideoListModel::setVideos(const std::vector<VideoFileModel>& videos)
{
    if (videos == _videos) return;
    const bool grew = videos.size() > _videos.size() && std::equal(_videos.begin(), _videos.end(), videos.begin());
    if (grew) {
        beginInsertRows({}, int(_videos.size()), int(videos.size()) - 1);
        _videos.insert(_videos.end(), videos.begin() + qsizetype(_videos.size()), videos.end());
        endInsertRows();
    } else {
        beginResetModel();
        _videos = videos;
        endResetModel();
    }
    Q_EMIT countChanged();
}

int VideoListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(_videos.size());
}

QVariant VideoListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(_videos.size())) return {};
    const auto& video = _videos[std::size_t(index.row())];
    switch (role) {
    case NameRole: return QString::fromStdString(video.name());
    case SizeTextRole: return QString::fromStdString(video.sizeText());
    default: return {};
    }
}

QHash<int, QByteArray> VideoListModel::roleNames() const
{
    return {{NameRole, "name"}, {SizeTextRole, "sizeText"}};
}

} // namespace lumora
