// media_details_bench FOLDER CACHE_FOLDER HELPER
// Lists the folder's files, hands them to a MediaLibrary (cache in CACHE_FOLDER, helper HELPER)
// and prints one JSON line: how long until no file was pending, the event loop's longest gap
// meanwhile (a 1 ms timer), the helpers started and files sent, and the size of the details route's
// answer for these files, plain and gzip-compressed.

#include <algorithm>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "loop_gaps.hpp"
#include "services/media/media_library.hpp"
#include "services/media/media_routes.hpp"
#include "services/library/served_videos.hpp"
#include "web_port/http_request_head.hpp"

// NOLINTNEXTLINE(bugprone-exception-escape): a benchmark that fails may end with its exception
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: media_details_bench FOLDER CACHE_FOLDER HELPER\n");
        return 2;
    }
    std::vector<std::string> paths;
    for (const QFileInfo& file : QDir(argv[1]).entryInfoList(QDir::Files, QDir::Name))
        paths.push_back(file.absoluteFilePath().toStdString());

    lumora::ServedVideos served;
    served.setPaths(paths);
    lumora::MediaLibrary::Options options;
    options.cacheFolder = argv[2];
    options.probe.program = argv[3];
    QElapsedTimer opening;
    opening.start();
    auto library = std::make_shared<lumora::MediaLibrary>(options);
    const double openMs = double(opening.nsecsElapsed()) / 1e6;
    // The routes are there while the details arrive, as in the app: making their members is part
    // of the measured work.
    lumora::MediaRoutes routes(library, served);
    // A listener as the window's list has, so change notices are part of the measured work.
    std::size_t heard = 0;
    library->listen([&](const std::vector<std::string>& changed) { heard += changed.size(); });

    LoopGaps gaps;

    QElapsedTimer total;
    total.start();
    gaps.start();
    library->setPaths(paths);
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (library->pending() == 0) app.quit();
    });
    check.start();
    app.exec();
    const double seconds = double(total.nsecsElapsed()) / 1e9;
    // The last change notices and the routes' slices of work, still on the event loop.
    QTimer::singleShot(500, &app, &QCoreApplication::quit);
    app.exec();
    gaps.stop();

    const auto plain = lumora::HttpRequestHead::parse("GET /media/details HTTP/1.1\r\nHost: x");
    const auto packed =
        lumora::HttpRequestHead::parse("GET /media/details HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip");
    const auto bodySize = [](const QByteArray& answer) { return answer.size() - answer.indexOf("\r\n\r\n") - 4; };
    // The route answers on the event loop: its time is a stall of the window while it is asked.
    QElapsedTimer answering;
    answering.start();
    const QByteArray gzipped = routes.respond(*packed);
    const double answerMs = double(answering.nsecsElapsed()) / 1e6;
    answering.restart();
    routes.respond(*packed);
    const double againMs = double(answering.nsecsElapsed()) / 1e6;

    std::size_t ready = 0;
    for (const auto& path : paths) ready += library->details(path).state == lumora::MediaDetails::State::ready;
    const nlohmann::ordered_json report = {
        {"files", paths.size()},
        {"ready", ready},
        {"seconds", seconds},
        {"openMs", openMs},
        {"longestGapMs", gaps.longestMs()},
        {"longestCpuGapMs", gaps.longestCpuMs()},
        {"helperLaunches", library->pool().launches()},
        {"filesSent", library->pool().filesSent()},
        {"detailsBytes", bodySize(routes.respond(*plain))},
        {"detailsGzipBytes", bodySize(gzipped)},
        {"detailsAnswerMs", answerMs},
        {"detailsAgainMs", againMs},
    };
    std::printf("%s\n", report.dump().c_str());
    library.reset();
    return 0;
}
