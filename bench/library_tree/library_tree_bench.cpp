// Reads the tree below a folder with the library's reader and prints, as JSON: the time to the
// first snapshot, the event loop's longest gap meanwhile (the reading runs on its own thread), the
// folders and videos found; then, with `--change`, the time from one video added deep in the tree
// to the snapshot that lists it, and how many folders that took reading again; and what the
// web port's /library/all and /library answers cost to make for that tree (on the event loop).
//   library_tree_bench FOLDER [--change]

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "services/library/library_route.hpp"
#include "services/library/library_tree.hpp"
#include "web_port/http_compression.hpp"

using namespace lumora;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: library_tree_bench FOLDER [--change]\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    const bool change = argc > 2 && std::string(argv[2]) == "--change";

    // A timer ticking every millisecond: the longest time between two ticks is the longest stall.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.elapsed());
        sinceTick.restart();
    });

    QElapsedTimer clock;
    double readMs = 0;
    double changeMs = 0;
    std::size_t readBefore = 0;
    int snapshots = 0;
    std::unique_ptr<LibraryTree> tree;
    const std::string added = "/Group 9/Show 9-19/Season 24/Added late.mkv";
    const auto changed = [&](const LibraryTree::Snapshot& snapshot) {
        ++snapshots;
        if (snapshots == 1) {
            readMs = double(clock.nsecsElapsed()) / 1e6;
            ticker.stop();
            if (!change) {
                QCoreApplication::quit();
                return;
            }
            readBefore = tree->foldersRead();
            clock.restart();
            std::ofstream(folder + added) << "late";
            return;
        }
        if (snapshot->video(added.substr(1))) {
            changeMs = double(clock.nsecsElapsed()) / 1e6;
            QCoreApplication::quit();
        }
    };
    QTimer::singleShot(0, [&] {
        sinceTick.start();
        ticker.start(1);
        clock.start();
        tree = std::make_unique<LibraryTree>(folder, LibraryTree::Settings(), 0, changed);
    });
    app.exec();
    const auto& snapshot = *tree->snapshot();
    QElapsedTimer making;
    making.start();
    const QByteArray all = LibraryRoute::allJson(snapshot);
    const double allMs = double(making.nsecsElapsed()) / 1e6;
    making.restart();
    const QByteArray packed = HttpCompression::gzip(all);
    const double gzipMs = double(making.nsecsElapsed()) / 1e6;
    making.restart();
    const QByteArray top = LibraryRoute::folderJson(snapshot, "");
    const double topMs = double(making.nsecsElapsed()) / 1e6;
    std::printf(R"({"readMs":%.1f,"longestGapMs":%lld,"folders":%zu,"videos":%zu,"foldersRead":%zu)", readMs,
                static_cast<long long>(longestGap), snapshot.folders.size(), snapshot.videoCount(), readBefore);
    std::printf(R"(,"allMs":%.1f,"allBytes":%lld,"gzipMs":%.1f,"gzipBytes":%lld,"topMs":%.2f)", allMs,
                static_cast<long long>(all.size()), gzipMs, static_cast<long long>(packed.size()), topMs);
    if (change)
        std::printf(R"(,"changeMs":%.1f,"foldersReadForChange":%zu)", changeMs, tree->foldersRead() - readBefore);
    std::printf("}\n");
    tree.reset();
    if (change) std::remove((folder + added).c_str());
    return 0;
}
