#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace lumora {

// Says once (`drawn`) that the window it sits in has shown a frame. The render thread announces
// frames: a QML handler on the window itself would make Qt carry every signal that thread emits
// over to the window's thread through a helper object of its own, for the window's whole life,
// and lose the last helpers when the window goes. A connection made here costs nothing after the
// first frame.
class FirstFrame : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit FirstFrame(QQuickItem* parent = nullptr);

Q_SIGNALS:
    void drawn();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    QMetaObject::Connection _frames;
    bool _drawn = false;
};

} // namespace lumora
