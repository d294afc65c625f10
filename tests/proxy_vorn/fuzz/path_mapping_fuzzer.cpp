// libFuzzer target: any request target, routed and mapped to a file path, never leads outside
// the served folder.
#include "router.hpp"
#include "system_path.hpp"
#include "url_path.hpp"
#include "video_path.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace lumora::proxy;

struct Setting {
    const char* folder;
    const char* prefix;
};

// The desktop app's form first, then the other shapes the command line allows.
constexpr Setting settings[] = {
    {"/srv/videos/", "/abc/video/"}, {"/srv/my videos", "/abc/video/"}, {"videos", "/v/"}, {".", "/"}, {"/", "/x/"},
    {"/srv/videos/", "/exact"},
};

void require(bool condition, const char* what, std::string_view target, const std::string& path)
{
    if (condition) return;
    std::fprintf(stderr, "%s\ntarget: %.*s\npath: %s\n", what, static_cast<int>(target.size()), target.data(),
                 path.c_str());
    std::abort();
}

bool hasDotDotElement(std::string_view path)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const Setting& setting = settings[data[0] % std::size(settings)];
    const std::string_view target(reinterpret_cast<const char*>(data + 1), size - 1);

    const Router router(setting.prefix);
    const Router::Route route = router.route(target);

    if (route.kind == Router::Route::Kind::redirect) {
        // Always a path on this server: never "//host/..." nor a URL of its own.
        require(route.location.starts_with('/') && !route.location.starts_with("//"), "redirect leaves the server",
                target, route.location);
        return 0;
    }
    if (route.kind != Router::Route::Kind::handler) return 0;

    require(url_path::cleanRequestPath(route.path) == route.path, "handler got an uncleaned path", target, route.path);
    const VideoPath mapped = VideoPath::map(route.path, setting.folder, setting.prefix);
    if (mapped.climbsOut) return 0; // answered 400 before any file system call

    const std::string folder = url_path::clean(setting.folder);
    require(url_path::isInside(folder, mapped.filePath), "file path outside the folder", target, mapped.filePath);
    require(!hasDotDotElement(mapped.filePath) || hasDotDotElement(folder), "file path climbs with ..", target,
            mapped.filePath);
    if (mapped.filePath.find('\0') != std::string::npos) {
        // The text before the NUL could name another file: the system calls must refuse it whole.
        require(system_path::status(mapped.filePath) == EINVAL, "NUL path reached the system", target, mapped.filePath);
    }
    return 0;
}
