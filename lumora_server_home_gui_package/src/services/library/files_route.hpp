#pragma once

#include <functional>
#include <optional>
#include <string>

#include "web_port/web_route.hpp"

class QTcpSocket;

namespace lumora {

class HttpRequestHead;
class LibraryService;

// GET|HEAD /files/<relative path>: a link to a video that stays the same across restarts. It
// redirects (307) to the video link of the moment, which changes at every start; 404 when the
// path is not a video of the library's tree; 503 while the video link is not known yet.
// Format: docs/protocols/web-port.md.
class FilesRoute : public WebRoute {
public:
    static constexpr const char* kPrefix = "/files";
    // The current video link ("http://HOST:PORT/ID/"), or nothing while the proxy is starting.
    using VideoLink = std::function<std::optional<std::string>()>;

    // `library` must outlive the route.
    FilesRoute(LibraryService& library, VideoLink videoLink);

    void answer(QTcpSocket* socket, const HttpRequestHead& head) override;

private:
    LibraryService& _library;
    VideoLink _videoLink;
};

} // namespace lumora
