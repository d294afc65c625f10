// proxy_vorn: serves one folder's files over HTTP under one URL path prefix.
//   proxy_vorn -port=8080 -videoPath=/srv/videos/ -videoLocation=/abc/video/

#include "file_responder.hpp"
#include "listener.hpp"
#include "log.hpp"
#include "mime_types.hpp"
#include "options.hpp"
#include "proxy_service.hpp"
#include "router.hpp"
#include "video_handler.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Many connections at once need many descriptors (a kept-alive one holds one, one being served
// two): take all the system allows. The common soft limit of 1,024 is soon reached.
void raiseFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): a failure to start ends the program with its message
int main(int argc, char** argv)
{
    using namespace lumora::proxy;

    const std::string programName = argc > 0 ? argv[0] : "proxy_vorn";
    auto parsed = Options::parse(programName, std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    if (parsed.finished) {
        std::fputs(parsed.errorText.c_str(), stderr);
        return parsed.exitStatus;
    }
    const Options& options = parsed.options;
    if (options.anyEmpty()) {
        std::fputs(Options::usageExample, stdout);
        return 1;
    }

    Log log(STDERR_FILENO);
    struct stat folderStatus {};
    if (::stat(options.videoPath.c_str(), &folderStatus) != 0 && errno == ENOENT) {
        log.print("[Error] Video path does not exist: " + options.videoPath);
        return 1;
    }

    // A client that goes away mid-reply must end only its connection.
    std::signal(SIGPIPE, SIG_IGN);
    raiseFileLimit();

    const MimeTypes mimeTypes = MimeTypes::loadSystem();
    const FileResponder responder(mimeTypes);
    const ProxyService service(log, Router(options.videoLocation),
                               VideoHandler(options.videoPath, options.videoLocation, responder));

    log.print("[Server] Running on http://localhost:" + options.port + options.videoLocation + "\n");

    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::unique_ptr<boost::asio::io_context>> contexts;
    std::vector<boost::asio::io_context*> contextList;
    for (unsigned i = 0; i < threads; ++i) {
        contexts.push_back(std::make_unique<boost::asio::io_context>(1));
        contextList.push_back(contexts.back().get());
    }
    auto listener = std::make_shared<Listener>(
        contextList, service, Connection::Limits{options.headTimeout, options.idleTimeout, options.sendTimeout});
    if (std::string error = listener->open(options.port); !error.empty()) {
        log.print("[Error] Failed to start server: " + error);
        return 1;
    }
    listener->run();

    // Each thread runs its own context for as long as the program lives.
    std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> keepRunning;
    keepRunning.reserve(contexts.size());
    for (auto& context : contexts) keepRunning.push_back(boost::asio::make_work_guard(*context));
    std::vector<std::thread> workers;
    workers.reserve(threads - 1);
    // Connections post the writing of their threads' held log lines behind the work at hand.
    for (unsigned i = 1; i < threads; ++i) {
        workers.emplace_back([&context = *contexts[i]] {
            Log::holdOnThisThread();
            context.run();
        });
    }
    Log::holdOnThisThread();
    contexts.front()->run();
    for (auto& worker : workers) worker.join();
    return 0;
}
