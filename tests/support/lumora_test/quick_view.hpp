#pragma once

#include <memory>

#include <QImage>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QVariantMap>

namespace lumora_test {

// A window holding one QML view, for view tests: builds the view from QML text (with the
// project's modules set up), shows it at a given size and waits for real frames.
class QuickView {
public:
    explicit QuickView(QSize size = {1280, 800});
    ~QuickView();

    QQmlEngine& engine() { return *_engine; }
    QQuickWindow& window() { return *_window; }

    // Creates the root item from QML text; properties are set before the component completes.
    // Fails the test (and returns null) on QML errors.
    QQuickItem* load(const QString& qml, const QVariantMap& initialProperties = {});
    QQuickItem* root() const { return _root; }

    // Runs the event loop until `frames` more frames have been drawn.
    void waitFrames(int frames = 2);
    // The window's pixels as drawn.
    QImage grab();

    QQuickItem* find(const QString& objectName) const;
    // Texts of every visible Text item below `from` (the root by default), in tree order.
    QStringList visibleTexts(QQuickItem* from = nullptr) const;
    // Presses and releases the left button at the centre of the item.
    void click(QQuickItem* item);
    // Writes a grab as a screenshot for the documentation when it differs visibly from the file
    // already there (software rendering varies by a shade from run to run).
    static bool saveScreenshot(const QImage& image, const QString& path);
    // The colour at the centre of the item in a grab.
    static QColor colorAt(const QImage& image, QQuickItem* item, QPointF offset = {});

private:
    std::unique_ptr<QQmlEngine> _engine;
    std::unique_ptr<QQuickWindow> _window;
    QPointer<QQuickItem> _root;
    int _frames = 0;
};

} // namespace lumora_test
