#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QVector4D>
#include <QtQml/qqmlregistration.h>

namespace lumora {

// Where this item lies over `backdrop`, as a fraction of the backdrop's size
// (x, y, width, height). Followed on every frame, so it stays right while the item scrolls.
class BackdropRegion : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* backdrop READ backdrop WRITE setBackdrop NOTIFY backdropChanged)
    Q_PROPERTY(QVector4D region READ region NOTIFY regionChanged)

public:
    explicit BackdropRegion(QQuickItem* parent = nullptr);

    QQuickItem* backdrop() const { return _backdrop; }
    void setBackdrop(QQuickItem* backdrop);
    QVector4D region() const { return _region; }

Q_SIGNALS:
    void backdropChanged();
    void regionChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void follow();

    QPointer<QQuickItem> _backdrop;
    QVector4D _region;
    QMetaObject::Connection _frames;
};

} // namespace lumora
