#include "ui/pages/server_home_page/first_frame.hpp"

#include <QQuickWindow>

namespace lumora {

FirstFrame::FirstFrame(QQuickItem* parent) : QQuickItem(parent) {}

void FirstFrame::itemChange(ItemChange change, const ItemChangeData& data)
{
    if (change == ItemSceneChange) {
        disconnect(_frames);
        // Queued to this item, so a frame announced while the item goes is dropped with it.
        if (data.window && !_drawn)
            _frames = connect(
                data.window, &QQuickWindow::frameSwapped, this,
                [this] {
                    if (_drawn) return;
                    _drawn = true;
                    disconnect(_frames);
                    Q_EMIT drawn();
                },
                Qt::QueuedConnection);
    }
    QQuickItem::itemChange(change, data);
}

} // namespace lumora
