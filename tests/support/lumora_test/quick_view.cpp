/*
 * Hosts one QML view in a real QQuickWindow for tests. The constructor prepares the engine and
 * window and counts swapped frames. load builds the root from QML text, sizes it to the window,
 * shows the window and waits until it is exposed and drawn. The other methods read or drive the
 * shown view. waitFrames and grab wait on the frame counter, so they need load to have shown the
 * window first.
 */
#include "lumora_test/quick_view.hpp"

#include <QQmlComponent>
#include <QTest>

#include <gtest/gtest.h>

#include "lumora_test/event_loop.hpp"
#include "ui/common_views.hpp"

namespace lumora_test {

QuickView::QuickView(QSize size) : _engine(std::make_unique<QQmlEngine>()), _window(std::make_unique<QQuickWindow>())
{
    // The project's QML setup is applied before any component is compiled by this engine.
    lumora::CommonViews::setUp(*_engine);
    _window->resize(size);
    _window->setColor(Qt::black);
    QObject::connect(_window.get(), &QQuickWindow::frameSwapped, _window.get(), [this] { ++_frames; });
}

QuickView::~QuickView()
{
    // The root goes first, while the window whose item tree holds it and the engine that created
    // it still exist; QPointer makes this a no-op if the root is already gone.
    delete _root;
    _window.reset();
    _engine.reset();
}

QQuickItem* QuickView::load(const QString& qml, const QVariantMap& initialProperties)
{
    QQmlComponent component(_engine.get());
    component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/test/View.qml")));
    if (component.isError()) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    // Properties are set before completion, so bindings and completion handlers already see them.
    QObject* created = component.createWithInitialProperties(initialProperties);
    if (!created) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    _root = qobject_cast<QQuickItem*>(created);
    if (!_root) {
        ADD_FAILURE() << "the view's root is not an Item";
        // A root that is not an item has no owner here, so it is deleted at once.
        delete created;
        return nullptr;
    }
    _root->setParentItem(_window->contentItem());
    _root->setSize(_window->size());
    // The root follows later window resizes; using it as the connection's context drops the
    // connections when it is destroyed.
    QObject::connect(_window.get(), &QQuickWindow::widthChanged, _root, [this](int w) { _root->setWidth(w); });
    QObject::connect(_window.get(), &QQuickWindow::heightChanged, _root, [this](int h) { _root->setHeight(h); });
    _window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(_window.get(), int(scaled(std::chrono::seconds(5)).count())));
    waitFrames();
    return _root;
}

void QuickView::waitFrames(int frames)
{
    // The target counts from now: with 4 frames drawn and frames at 2, the wait lasts until 6.
    const int target = _frames + frames;
    _window->update();
    EXPECT_TRUE(waitUntil([&] {
        // Update is asked for again on every check, since the window draws only when asked.
        if (_frames < target) _window->update();
        return _frames >= target;
    })) << "no frames drawn";
}

QImage QuickView::grab()
{
    // Waiting first lets pending changes reach the pixels.
    waitFrames();
    return _window->grabWindow();
}

QQuickItem* QuickView::find(const QString& objectName) const
{
    if (!_root) return nullptr;
    if (_root->objectName() == objectName) return _root;
    // findChild searches only descendants, so the root itself is checked first.
    return _root->findChild<QQuickItem*>(objectName);
}

QStringList QuickView::visibleTexts(QQuickItem* from) const
{
    QStringList texts;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        // A hidden or nearly transparent item skips its whole subtree.
        if (!item->isVisible() || item->opacity() <= 0.01) return;
        // inherits goes by class name, so types derived from Text count as well.
        if (item->inherits("QQuickText")) texts << item->property("text").toString();
        for (auto* child : item->childItems()) walk(child);
    };
    if (QQuickItem* start = from ? from : _root.data()) walk(start);
    return texts;
}

void QuickView::click(QQuickItem* item)
{
    // Item coordinates are mapped to the scene, which is the window's coordinate space that
    // mouseClick expects.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(_window.get(), Qt::LeftButton, {}, centre.toPoint());
}

bool QuickView::saveScreenshot(const QImage& image, const QString& path)
{
    const QImage before(path);
    // A missing file or one of another size is always written anew.
    if (before.size() == image.size()) {
        const QImage a = before.convertToFormat(QImage::Format_RGB32), b = image.convertToFormat(QImage::Format_RGB32);
        qsizetype differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                // A pixel counts as differing when any channel is off by more than 8.
                if (std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8
                    || std::abs(qBlue(p) - qBlue(q)) > 8)
                    ++differing;
            }
        // The file is kept when fewer than one pixel in a thousand differs; at 1280×800 that is
        // under 1,024 pixels.
        if (differing * 1000 < qsizetype(a.width()) * a.height()) return true;
    }
    return image.save(path);
}

QColor QuickView::colorAt(const QImage& image, QQuickItem* item, QPointF offset)
{
    const QPointF p = item->mapToScene(QPointF(item->width() / 2, item->height() / 2) + offset);
    const qreal dpr = image.devicePixelRatio();
    // Scene coordinates are logical; the device pixel ratio turns them into image pixels, so (10,
    // 5) at ratio 2 reads (20, 10).
    return image.pixelColor(int(p.x() * dpr), int(p.y() * dpr));
}

} // namespace lumora_test
