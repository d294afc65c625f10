// Scrolls the home page holding N videos and prints the frame times (ms) it took, one per line:
// a steady scroll of 20 px per frame, then a fast one of 240 px per frame, back and forth within
// the page. Frames are drawn unthrottled on the GUI thread, so each time is the frame's real cost.
//   views_bench VIDEOS [FRAMES_PER_PHASE]
#include <cstdio>
#include <cstdlib>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSurfaceFormat>

#include "ui/pages/server_home_page/server_home_view_model.hpp"
#include "ui/pages/server_home_page/server_home_views.hpp"

using namespace lumora;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: views_bench VIDEOS [FRAMES_PER_PHASE]\n");
        return 2;
    }
    const int videos = std::atoi(argv[1]);
    const int framesPerPhase = argc > 2 ? std::atoi(argv[2]) : 300;
    // The render loop and the swap interval are set before the application object exists, so that
    // every window made later takes them: the basic loop renders on this thread, and a swap
    // interval of 0 keeps the display's refresh from pacing the swaps, so a frame's time is its
    // drawing cost alone.
    qputenv("QSG_RENDER_LOOP", "basic");
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0);
    QSurfaceFormat::setDefaultFormat(format);
    QGuiApplication app(argc, argv);

    ServerState::Files files;
    ServerState::VideoFiles described;
    // Each video's size cycles through 1 to 4000 MiB: i = 0 gives 1048576 bytes, i = 3999 gives
    // 4000 MiB, and i = 4000 starts again at 1 MiB.
    for (int i = 0; i < videos; ++i) {
        const std::string path = "/home/ana/Videos/clip-" + std::to_string(i) + ".mkv";
        files.push_back(std::make_shared<const FolderEntry>(FolderEntry{path}));
        described.emplace_back(path, 1048576LL * (i % 4000 + 1));
    }
    ServerHomeViewModel viewModel({});
    viewModel.setState(ServerState().copyWith({.status = StateStatus::loaded,
                                               .currentDirectory = std::optional<std::string>("/home/ana/Videos"),
                                               .files = files,
                                               .videoFiles = std::optional<ServerState::VideoFiles>(described)}));

    QQmlEngine engine;
    ServerHomeViews::setUp(engine);
    QQmlComponent component(&engine, ServerHomeViews::pageUrl());
    QQuickWindow window;
    window.resize(1280, 800);
    // The view model goes in as an initial property, so the page's bindings see it from their
    // first evaluation; a QML error leaves the page null and is printed.
    auto* page = qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{"viewModel", QVariant::fromValue(&viewModel)}}));
    if (!page) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    page->setParentItem(window.contentItem());
    page->setSize(window.size());
    window.show();

    int frames = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    // Asks for one redraw, then pumps events, waiting at most 5 ms per round, until frameSwapped
    // has counted at least one more frame.
    const auto nextFrame = [&] {
        const int target = frames + 1;
        window.update();
        while (frames < target) app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    };
    for (int i = 0; i < 30; ++i) nextFrame(); // settle: caches, first blur, fonts

    // The farthest scroll position is the content height minus the visible height of the scroll
    // controller found through the page's sliver.
    auto* scroller = page->property("sliver").value<QQuickItem*>()->property("scrollController").value<QQuickItem*>();
    const qreal maxY = scroller->property("contentHeight").toReal() - scroller->height();
    qreal y = 0, direction = 1;
    QElapsedTimer clock;
    for (const qreal step : {20.0, 240.0}) {
        for (int i = 0; i < framesPerPhase; ++i) {
            // Bounces at both ends: with maxY 1000, y 990 and step 20, y becomes 1010, the
            // direction flips and y is clamped to 1000, so the next frame is at 980. Position and
            // direction carry over from the steady phase into the fast one.
            y += direction * step;
            if (y > maxY || y < 0) {
                direction = -direction;
                y = std::clamp(y, 0.0, maxY);
            }
            clock.start();
            scroller->setProperty("contentY", y);
            nextFrame();
            std::printf("%.3f\n", clock.nsecsElapsed() / 1e6);
        }
    }
    // The page was created without a parent, so it is deleted here, while the window it sits in
    // still exists.
    delete page;
    return 0;
}
