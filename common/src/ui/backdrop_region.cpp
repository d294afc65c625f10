/*
 * Recomputes the item's rectangle over the backdrop when the backdrop changes, when its own
 * geometry changes and before each frame, emitting regionChanged only when the fractions differ.
 */
#include "ui/backdrop_region.hpp"

#include <QQuickWindow>

namespace lumora {

BackdropRegion::BackdropRegion(QQuickItem* parent) : QQuickItem(parent) {}

void BackdropRegion::setBackdrop(QQuickItem* backdrop)
{
    if (backdrop == _backdrop) return;
    _backdrop = backdrop;
    Q_EMIT backdropChanged();
    follow();
}

void BackdropRegion::itemChange(ItemChange change, const ItemChangeData& data)
{
    if (change == ItemSceneChange) {
        // Drops the old window's frame hook; an item that leaves every window keeps none.
        disconnect(_frames);
        // Scrolling moves an ancestor, not this item: look again before every frame is drawn.
        if (data.window) _frames = connect(data.window, &QQuickWindow::afterAnimating, this, &BackdropRegion::follow);
    }
    QQuickItem::itemChange(change, data);
}

void BackdropRegion::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    follow();
}

void BackdropRegion::follow()
{
    // A zero-sized backdrop would divide by zero below.
    if (!_backdrop || _backdrop->width() <= 0 || _backdrop->height() <= 0 || !isVisible()) return;
    const QRectF r = mapRectToItem(_backdrop, QRectF(0, 0, width(), height()));
    const qreal w = _backdrop->width(), h = _backdrop->height();
    // An item at (50, 100) sized 200 by 40 over a 400 by 800 backdrop gives (0.125, 0.125, 0.5,
    // 0.05).
    const QVector4D next(float(r.x() / w), float(r.y() / h), float(r.width() / w), float(r.height() / h));
    if (next == _region) return;
    _region = next;
    Q_EMIT regionChanged();
}

} // namespace lumora
