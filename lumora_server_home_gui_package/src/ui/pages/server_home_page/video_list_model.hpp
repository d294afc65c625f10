#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include "models/video_file/video_file_model.hpp"

namespace lumora {

// The described video files as a list for the page's cards: each row's `name` and `sizeText`.
// A new list that equals the current one changes nothing, so the page keeps its scroll position
// while other parts of the state change.
class VideoListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the page's view model")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, SizeTextRole };

    using QAbstractListModel::QAbstractListModel;

    void setVideos(const std::vector<VideoFileModel>& videos);
    const std::vector<VideoFileModel>& videos() const { return _videos; }
    int count() const { return int(_videos.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    std::vector<VideoFileModel> _videos;
};

} // namespace lumora
