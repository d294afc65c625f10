// Times what the server controller does with a chosen folder (list it, keep the videos, build one
// record per video) and the longest time the event loop was held meanwhile.
// Usage: video_library_bench FOLDER ROUNDS
// Prints one line per round: "<milliseconds> <longest stall in milliseconds> <entries> <videos>".
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include "services/file_service/file_service.hpp"
#include "utils/video_file_extension.hpp"

using namespace lumora;

namespace {

class NoChooser : public FolderChooser {
public:
    QCoro::Task<std::optional<std::string>> chooseFolder() override { co_return std::nullopt; }
};

struct Round {
    double milliseconds = 0;
    std::size_t entries = 0;
    std::size_t videos = 0;
};

QCoro::Task<Round> scan(FileService& service, std::string folder)
{
    QElapsedTimer clock;
    clock.start();
    const std::vector<FolderEntry> entries = co_await service.getFilesByDirectory(folder);
    std::vector<VideoFileModel> videos;
    for (const FolderEntry& entry : entries) {
        if (!VideoFileExtension::isVideoFile(entry.path)) continue;
        if (auto video = co_await VideoFileExtension::videoFile(entry)) videos.push_back(std::move(*video));
    }
    co_return Round{clock.nsecsElapsed() / 1e6, entries.size(), videos.size()};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER ROUNDS\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const int rounds = std::stoi(argv[2]);
    FileService service(std::make_shared<NoChooser>());

    // A timer that fires on every turn of the loop measures how long the loop was held.
    QElapsedTimer sinceTurn;
    qint64 longestStall = 0;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, sinceTurn.nsecsElapsed());
        sinceTurn.restart();
    });

    auto all = [&]() -> QCoro::Task<void> {
        for (int i = 0; i < rounds; ++i) {
            longestStall = 0;
            sinceTurn.restart();
            const Round round = co_await scan(service, folder);
            // Let the timer see the loop once more after the last step.
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            std::printf("%.3f %.3f %zu %zu\n", round.milliseconds, longestStall / 1e6, round.entries, round.videos);
            std::fflush(stdout);
        }
        QCoreApplication::quit();
    };
    QTimer::singleShot(0, [&] {
        sinceTurn.start();
        turns.start();
        static auto running = all();
    });
    return app.exec();
}
