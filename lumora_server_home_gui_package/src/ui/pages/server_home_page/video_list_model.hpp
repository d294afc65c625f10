#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include "models/video_file/video_file_model.hpp"

namespace lumora {

class MediaLibrary;

// The described video files as a list for the page's cards: each row's `name` and `sizeText`,
// and from the media details its `thumbnail` (a file URL of the cached JPEG, empty when there is
// none), `lengthText` ("4:05", "unknown length", empty while pending) and `detailsState`
// ("pending", "ready" or "unknown"; empty without a library); rows change as the details arrive.
// A new list that equals the current one changes nothing, so the page keeps its scroll position
// while other parts of the state change.
class VideoListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the page's view model")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, SizeTextRole, ThumbnailRole, LengthTextRole, DetailsStateRole };

    using QAbstractListModel::QAbstractListModel;
    ~VideoListModel() override;

    // Takes each row's details from `library` and follows its changes; none: every row pending.
    void setMediaLibrary(std::shared_ptr<MediaLibrary> library);

    void setVideos(const std::vector<VideoFileModel>& videos);
    const std::vector<VideoFileModel>& videos() const { return _videos; }
    int count() const { return int(_videos.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    void _detailsChanged(const std::vector<std::string>& paths);

    std::vector<VideoFileModel> _videos;
    std::unordered_map<std::string, int> _rowOf;
    std::shared_ptr<MediaLibrary> _library;
    int _listening = -1;
};

} // namespace lumora
