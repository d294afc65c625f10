#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QQuickWindow;

namespace lumora {

// Hands back what the main window holds only to be drawn while it stays hidden in the tray: its
// scene graph and graphics context with their textures and compiled shaders, the QML engine's
// unused components and garbage, the heap pages the allocator keeps once all that is freed, and
// the software renderer's code pages. Showing the window builds the graphics again; the QML
// scene itself (the page, its state and scroll position) is kept, so nothing it shows changes.
// Once, a moment after the window's first frame, the heap pages that starting up used and freed
// (the page's compilation, the store, the first pictures) go back too.
class HiddenWindowRelease : public QObject {
    Q_OBJECT

public:
    // Follows `window`'s visibility from now on. The window's graphics become non-persistent: the
    // render loop drops them when the window hides.
    explicit HiddenWindowRelease(QQuickWindow& window);

    // How long the window stays hidden before its resources go: the render loop first finishes
    // with the hidden window, and a window hidden and shown again at once keeps everything.
    static constexpr int kDelayMs = 1000;
    // How long after the first frame start-up is taken to have settled.
    static constexpr int kStartSettledMs = 2500;

private:
    void _visibilityChanged(bool visible);
    void _releaseGraphics();
    static void _releaseHeap();
    static void _releaseRendererCode();

    QPointer<QQuickWindow> _window;
    QTimer _graphics;
    QTimer _heap;
};

} // namespace lumora
