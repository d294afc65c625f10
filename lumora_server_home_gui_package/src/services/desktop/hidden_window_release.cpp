#include "services/desktop/hidden_window_release.hpp"

#include <malloc.h>

#include <QQmlEngine>
#include <QQuickWindow>

namespace lumora {

HiddenWindowRelease::HiddenWindowRelease(QQuickWindow& window) : QObject(&window), _window(&window)
{
    window.setPersistentGraphics(false);
    window.setPersistentSceneGraph(false);
    for (QTimer* timer : {&_graphics, &_heap}) {
        timer->setSingleShot(true);
        timer->setInterval(kDelayMs);
    }
    connect(&_graphics, &QTimer::timeout, this, &HiddenWindowRelease::_releaseGraphics);
    connect(&_heap, &QTimer::timeout, this, &HiddenWindowRelease::_releaseHeap);
    connect(&window, &QWindow::visibleChanged, this, &HiddenWindowRelease::_visibilityChanged);
}

void HiddenWindowRelease::_visibilityChanged(bool visible)
{
    if (visible) {
        _graphics.stop();
        _heap.stop();
    } else {
        _graphics.start();
    }
}

void HiddenWindowRelease::_releaseGraphics()
{
    if (!_window || _window->isVisible()) return;
    // Whatever the render loop kept of the hidden window: its scene graph, textures and pipelines.
    _window->releaseResources();
    if (QQmlEngine* engine = qmlEngine(_window)) {
        engine->collectGarbage();
        engine->trimComponentCache();
    }
    // The render thread frees the rest on its own turn; the heap is trimmed after it.
    _heap.start();
}

void HiddenWindowRelease::_releaseHeap()
{
    // The textures were freed into the allocator's arenas, which keep them for reuse otherwise.
    malloc_trim(0);
}

} // namespace lumora
