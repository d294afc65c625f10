#include "services/library/files_route.hpp"

#include "services/library/library_service.hpp"
#include "services/library/relative_path.hpp"
#include "services/media_stream/http_answer.hpp"
#include "services/media_stream/route_target.hpp"
#include "services/web_socket_server/http_request_head.hpp"

namespace lumora {

FilesRoute::FilesRoute(LibraryService& library, VideoLink videoLink)
    : _library(library), _videoLink(std::move(videoLink))
{
}

void FilesRoute::answer(QTcpSocket* socket, const HttpRequestHead& head)
{
    if (HttpAnswer::refuseMethod(socket, head.method())) return;
    const bool headOnly = head.method() == "HEAD";
    const auto target = RouteTarget::parse(head.target(), kPrefix);
    const auto path = target ? RelativePath::fromSegments(target->segments()) : std::nullopt;
    if (!path || path->empty() || !_library.tree()->video(*path)) {
        HttpAnswer::sendText(socket, headOnly, "404 Not Found", "Not found.");
        return;
    }
    const auto link = _videoLink ? _videoLink() : std::nullopt;
    if (!link) {
        HttpAnswer::sendText(socket, headOnly, "503 Service Unavailable", "The video link is not ready yet.",
                             "Retry-After: 2\r\n");
        return;
    }
    const QByteArray location = QByteArray::fromStdString(*link) + RelativePath::encoded(*path);
    HttpAnswer::sendText(socket, headOnly, "307 Temporary Redirect", location, "Location: " + location + "\r\n");
}

} // namespace lumora
