/*
 * Decides from the extension alone whether a path is a video, and builds a video's record from the
 * file's size. The extension list is checked at compile time to be sorted, so lookups are binary
 * searches on lower-cased text. Building a record is a coroutine that yields to the event loop
 * whenever a run of calls has held it for the set time. One timer is shared across all calls.
 */
#include "utils/video_file_extension.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>

#include <QElapsedTimer>
#include <QCoro/QCoroTimer>

#include "utils/logger.hpp"

namespace lumora {

namespace {

// Every extension the standard extension-to-media-type table maps to a "video/" type, sorted.
constexpr std::array<std::string_view, 58> videoExtensions = {
    "3g2",  "3gp",  "asf",  "asx",   "avi", "dvb",  "f4v", "fli",  "flv", "fvt",  "h261", "h263",
    "h264", "jpgm", "jpgv", "jpm",   "m1v", "m2v",  "m4u", "m4v",  "mj2", "mjp2", "mk3d", "mks",
    "mkv",  "mng",  "mov",  "movie", "mp4", "mp4v", "mpe", "mpeg", "mpg", "mpg4", "mxu",  "ogv",
    "pyv",  "qt",   "smv",  "uvh",   "uvm", "uvp",  "uvs", "uvu",  "uvv", "uvvh", "uvvm", "uvvp",
    "uvvs", "uvvu", "uvvv", "viv",   "vob", "webm", "wm",  "wmv",  "wmx", "wvx",
};
// Bounds the stack buffer used for lower-casing; no listed extension is longer.
constexpr std::size_t longestExtension = 5;

static_assert(std::is_sorted(videoExtensions.begin(), videoExtensions.end()));

bool isListed(std::string_view extension)
{
    // Longer text cannot match and would not fit the buffer.
    if (extension.size() > longestExtension) return false;
    char lower[longestExtension];
    // Only ASCII letters are lower-cased; e.g. "MKV" becomes "mkv" and matches.
    std::transform(extension.begin(), extension.end(), lower,
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return std::binary_search(videoExtensions.begin(), videoExtensions.end(),
                              std::string_view(lower, extension.size()));
}

// Records are built one after another while the event loop waits; give it a turn whenever a run
// of them has held it for a few milliseconds.
constexpr std::chrono::milliseconds loopTurnAfter{4};

QElapsedTimer& sinceLoopTurn()
{
    // One timer serves every call and is started on first use.
    static QElapsedTimer timer;
    if (!timer.isValid()) timer.start();
    return timer;
}

} // namespace

bool VideoFileExtension::isVideoFile(std::string_view path)
{
    const std::size_t dot = path.rfind('.');
    // E.g. "/v/clip.MP4" checks "MP4", lower-cased to "mp4"; a path ending in "." falls through to
    // the check below.
    if (dot != std::string_view::npos && dot + 1 < path.size()) return isListed(path.substr(dot + 1));
    // Without an extension the whole path stands for it (and is compared as it is).
    return std::binary_search(videoExtensions.begin(), videoExtensions.end(), path);
}

QCoro::Task<std::optional<VideoFileModel>> VideoFileExtension::videoFile(FolderEntry entry)
{
    std::optional<VideoFileModel> model;
    try {
        if (isVideoFile(entry.path)) {
            struct stat status {};
            // stat follows links, so a linked file gets the size of its target.
            if (::stat(entry.path.c_str(), &status) != 0) {
                const int error = errno;
                throw std::runtime_error("Cannot read the status of '" + entry.path + "' (OS Error: "
                                         + std::strerror(error) + ", errno = " + std::to_string(error) + ")");
            }
            model = VideoFileModel(entry.path, static_cast<std::int64_t>(status.st_size), 0.0, std::string());
        }
    } catch (...) {
        // Any exception is logged and becomes no record, so the caller never sees a failure.
        logger.e("VideoFileExtension._mapFileSystemEntity(" + entry.path + "): " + textOf(std::current_exception()));
    }
    // The check also runs for entries that are not videos, so a long run of them still yields.
    if (sinceLoopTurn().elapsed() >= loopTurnAfter.count()) {
        // A zero sleep resumes on a later pass of the event loop.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        sinceLoopTurn().restart();
    }
    co_return model;
}

} // namespace lumora
