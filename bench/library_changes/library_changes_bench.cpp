// What one file added to or removed from a sub-folder of a large library costs the event loop, and
// what a request to /media/details costs there. Opens FOLDER with the library as the server wires
// it (the served-videos table, the media details following the tree, the details and events
// routes), waits until everything is read and looked at, then for each of CHANGES changes (a video
// added in one season folder, then removed again):
//  - the event loop's longest gap (a 1 ms timer) from the change until everything has settled, in
//    wall time and in the processor time of its own thread (what a loaded machine adds left out),
//  - the event loop's processor time meanwhile (the same changes again without the timer), and
//    what the same time costs without a change,
//  - the served-videos table brought up to date alone (the same two trees, timed apart),
//  - the media details' share (the tree listener and the slices of work it starts).
// Then /media/details/<one video> and the whole /media/details (made again, and unchanged),
// time and heap allocations each. Prints one JSON object.
//   library_changes_bench FOLDER CACHE_FOLDER [CHANGES]

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "loop_gaps.hpp"
#include "services/file_service/file_service.hpp"
#include "services/file_service/no_folder_chooser.hpp"
#include "services/library/library_events_route.hpp"
#include "services/library/library_service.hpp"
#include "services/library/served_videos.hpp"
#include "services/media/media_library.hpp"
#include "services/media/media_routes.hpp"
#include "web_port/http_request_head.hpp"

// glibc's own allocator, under the names glibc gives it.
extern "C" {
void* __libc_malloc(std::size_t size); // NOLINT(bugprone-reserved-identifier)
void* __libc_calloc(std::size_t count, std::size_t size); // NOLINT(bugprone-reserved-identifier)
void* __libc_realloc(void* pointer, std::size_t size); // NOLINT(bugprone-reserved-identifier)
}

namespace {

// Heap allocations of this program while counting is on (malloc is interposed below).
std::atomic<bool> counting{false};
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> allocatedBytes{0};

void counted(std::size_t size)
{
    if (!counting.load(std::memory_order_relaxed)) return;
    allocations.fetch_add(1, std::memory_order_relaxed);
    allocatedBytes.fetch_add(size, std::memory_order_relaxed);
}

} // namespace

extern "C" {
void* malloc(std::size_t size)
{
    counted(size);
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    counted(count * size);
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size)
{
    counted(size);
    return __libc_realloc(pointer, size);
}
}

using namespace lumora;

namespace {

// Runs the event loop until `done` holds (checked every millisecond) or `seconds` pass.
bool runUntil(const std::function<bool()>& done, double seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000) return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

struct Cost {
    double ms = 0;
    std::size_t allocations = 0;
    std::size_t bytes = 0;
};

Cost measure(const std::function<void()>& work, int times = 1)
{
    allocations = 0;
    allocatedBytes = 0;
    QElapsedTimer clock;
    clock.start();
    counting = true;
    for (int i = 0; i < times; ++i) work();
    counting = false;
    return {double(clock.nsecsElapsed()) / 1e6 / times, allocations / std::size_t(times),
            allocatedBytes / std::size_t(times)};
}

// The library's interfaces before the served videos and the media details followed a tree by its
// changes, so that the bench builds against an older build too, for a side-by-side run.
template <class Served>
void setTree(Served& served, const LibraryTree::Snapshot& tree)
{
    if constexpr (requires { served.setTree(tree); })
        served.setTree(tree);
    else
        served.setTree(*tree);
}

template <class Routes>
auto followTree(const std::shared_ptr<MediaLibrary>& media, ServedVideos& served)
{
    if constexpr (requires { Routes::followTree(media); })
        return Routes::followTree(media);
    else
        return Routes::followTree(media, served);
}

template <class Routes>
auto followVideoLists(const std::shared_ptr<MediaLibrary>& media, ServedVideos& served)
{
    if constexpr (requires { Routes::followVideoLists(media); })
        return Routes::followVideoLists(media);
    else
        return Routes::followVideoLists(media, served);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double most(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

} // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): a benchmark that fails may end with its exception
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fputs("usage: library_changes_bench FOLDER CACHE_FOLDER [CHANGES]\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    const int changes = argc > 3 ? std::atoi(argv[3]) : 10;

    // Wired as the server wires them.
    LibraryService library(std::make_shared<FileService>(std::make_shared<NoFolderChooser>()));
    MediaLibrary::Options options;
    options.cacheFolder = QString::fromStdString(argv[2]);
    auto media = std::make_shared<MediaLibrary>(options);
    auto follow = followVideoLists<MediaRoutes>(media, library.servedVideos());
    follow(library.listing());
    library.listen(std::move(follow));
    // Stamps around the media details' tree listener: the listeners are told in the order they came.
    qint64 mediaListenerNs = 0;
    qint64 stamp = 0;
    library.listenTree([&](const LibraryTree::Snapshot&) { stamp = threadCpuNs(); });
    library.listenTree(followTree<MediaRoutes>(media, library.servedVideos()));
    library.listenTree([&](const LibraryTree::Snapshot&) { mediaListenerNs += threadCpuNs() - stamp; });
    MediaRoutes routes(media, library.servedVideos());
    LibraryEventsRoute events(library);
    // The trees before and after each change, to time the served-videos table apart.
    std::vector<LibraryTree::Snapshot> trees;
    library.listenTree([&](const LibraryTree::Snapshot& tree) { trees.push_back(tree); });

    QElapsedTimer opening;
    opening.start();
    auto open = library.open(folder);
    runUntil([&] { return open.isReady(); }, 60);
    if (!runUntil([&] { return library.tree()->videoCount() > 0; }, 600)) {
        std::fputs("the tree was not read\n", stderr);
        return 1;
    }
    const std::size_t videos = library.tree()->videoCount();
    // Every video looked at (the details of empty files are known at once: unknown).
    runUntil([&] { return media->pending() == 0; }, 600);
    runFor(1.0);
    const double settledMs = double(opening.nsecsElapsed()) / 1e6;

    LoopGaps gaps;

    // How long after a change the work it starts is over: the reader's pause (250 ms), then the
    // media details' slices. An idle window as long costs the timer's own ticks.
    constexpr double kWindow = 2.0;
    std::vector<double> wallGaps, cpuGaps, busy, mediaShare, servedMs;
    const std::string season = folder + "/Series 50/Season 5";
    // Each file is added and removed again: once with the timer ticking, for the gaps, and once
    // without it, for the processor time the change costs (the ticks cost some of their own).
    for (const bool ticking : {true, false}) {
        if (ticking)
            gaps.start();
        else
            gaps.stop();
        for (int i = 0; i < changes; ++i) {
            const std::string added = season + "/Added " + std::to_string(i) + ".mkv";
            for (const bool adding : {true, false}) {
                const std::uint64_t version = library.tree()->version;
                mediaListenerNs = 0;
                gaps.reset();
                const qint64 cpu = threadCpuNs();
                if (adding)
                    std::ofstream(added).put('v');
                else
                    std::remove(added.c_str());
                // Waiting for the new tree without polling, which would cost the loop time of its own.
                QEventLoop waiting;
                const int handle = library.listenTree([&](const LibraryTree::Snapshot&) { waiting.quit(); });
                QTimer::singleShot(10'000, &waiting, &QEventLoop::quit);
                waiting.exec();
                library.unlistenTree(handle);
                if (library.tree()->version == version) {
                    std::fputs("the change was not seen\n", stderr);
                    return 1;
                }
                runFor(kWindow);
                if (!ticking) {
                    busy.push_back(double(threadCpuNs() - cpu) / 1e6);
                    continue;
                }
                wallGaps.push_back(gaps.longestMs());
                cpuGaps.push_back(gaps.longestCpuMs());
                mediaShare.push_back(double(mediaListenerNs) / 1e6);
            }
        }
    }
    // The same time without a change.
    const qint64 cpu = threadCpuNs();
    runFor(kWindow);
    const double idleMs = double(threadCpuNs() - cpu) / 1e6;
    // The served-videos table alone, from each tree to the next, as the library brings it up to date.
    for (std::size_t i = 1; i < trees.size(); ++i) {
        if (trees[i - 1]->videoCount() == 0) continue;
        ServedVideos served;
        setTree(served, trees[i - 1]);
        servedMs.push_back(measure([&] { setTree(served, trees[i]); }).ms);
    }

    // One video's details, and the whole list, made again and unchanged.
    const auto head = [](const char* target) {
        return *HttpRequestHead::parse(QByteArray("GET ") + target + " HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip");
    };
    const auto one = head("/media/details/Series%2050/Season%205/Series%2050%20S05E001.mkv");
    const auto all = head("/media/details");
    const auto thumbnail = head("/media/thumbnail/Series%2050/Season%205/Series%2050%20S05E001.mkv");
    if (!routes.respond(one).startsWith("HTTP/1.1 200")) {
        std::fputs("no details for the one video\n", stderr);
        return 1;
    }
    routes.respond(all);
    const Cost oneCost = measure([&] { routes.respond(one); }, 100);
    const Cost thumbnailCost = measure([&] { routes.respond(thumbnail); }, 100);
    const Cost allAgain = measure([&] { routes.respond(all); }, 5);

    std::printf(R"({"videos":%zu,"settledMs":%.0f,"idleMs":%.2f,"changes":%zu,)", videos, settledMs, idleMs,
                wallGaps.size());
    std::printf(R"("gapMedianMs":%.2f,"gapMaxMs":%.2f,"busyMedianMs":%.2f,"busyMaxMs":%.2f,)", median(wallGaps),
                most(wallGaps), median(busy), most(busy));
    std::printf(R"("cpuGapMedianMs":%.2f,"cpuGapMaxMs":%.2f,)", median(cpuGaps), most(cpuGaps));
    std::printf(R"("mediaListenerMs":%.2f,"servedMedianMs":%.3f,"servedMaxMs":%.3f,)", median(mediaShare),
                median(servedMs), most(servedMs));
    std::printf(R"("oneMs":%.4f,"oneAllocations":%zu,"oneBytes":%zu,)", oneCost.ms, oneCost.allocations, oneCost.bytes);
    std::printf(R"("thumbnailMs":%.4f,"thumbnailAllocations":%zu,"thumbnailBytes":%zu,)", thumbnailCost.ms,
                thumbnailCost.allocations, thumbnailCost.bytes);
    std::printf(R"("allAgainMs":%.2f,"allAgainAllocations":%zu,"allAgainBytes":%zu})", allAgain.ms,
                allAgain.allocations, allAgain.bytes);
    std::printf("\n");
    return 0;
}
