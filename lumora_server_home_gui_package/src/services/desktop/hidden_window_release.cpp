#include "services/desktop/hidden_window_release.hpp"

#include <malloc.h>
#include <sys/mman.h>

#include <QFile>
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
    connect(&_heap, &QTimer::timeout, this, [] {
        _releaseHeap();
        _releaseRendererCode();
    });
    connect(&window, &QWindow::visibleChanged, this, &HiddenWindowRelease::_visibilityChanged);
    // The render loop may swap on a thread of its own; the trim is the main thread's.
    connect(
        &window, &QQuickWindow::frameSwapped, this,
        [this] { QTimer::singleShot(kStartSettledMs, this, &HiddenWindowRelease::_releaseHeap); },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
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

void HiddenWindowRelease::_releaseRendererCode()
{
    // The software OpenGL driver's code (LLVM's code generator above all) runs only to draw; its
    // clean pages are handed back to the kernel, which reads them again when the window shows.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        if (!line.contains("/libLLVM") && !line.contains("/dri/") && !line.contains("/libgallium")) continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || fields.at(1).contains('w')) continue;
        const QList<QByteArray> range = fields.at(0).split('-');
        const quintptr from = range.value(0).toULongLong(nullptr, 16);
        const quintptr to = range.value(1).toULongLong(nullptr, 16);
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the address is read from the kernel's map of this process
        if (from < to) madvise(reinterpret_cast<void*>(from), to - from, MADV_PAGEOUT);
    }
}

} // namespace lumora
