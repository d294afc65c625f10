/*
 * Serves stable video links. The path under the prefix is checked against the current library
 * tree, and the request is then redirected to the video link of the moment, with the encoded
 * relative path appended to it.
 */
#include "services/library/files_route.hpp"

#include "services/library/library_response.hpp"
#include "services/library/library_service.hpp"
#include "services/library/relative_path.hpp"
#include "web_port/http_request_head.hpp"
#include "web_port/request_target.hpp"

namespace lumora {

FilesRoute::FilesRoute(LibraryService& library, VideoLink videoLink)
    : _library(library), _videoLink(std::move(videoLink))
{
}

void FilesRoute::answer(QTcpSocket* socket, const HttpRequestHead& head)
{
    if (head.method() != "GET" && head.method() != "HEAD") return HttpResponse::onlyGetAndHead().send(socket);
    const bool withBody = head.method() == "GET";
    const auto target = RequestTarget::parse(head.target());
    const auto path = target ? target->relativePathUnder(kPrefix) : std::nullopt;
    // A target that cannot be parsed, one outside the prefix, and a path that is not a video of
    // the current tree all get the same 404.
    if (!path || !_library.tree()->video(path->toStdString()))
        return LibraryResponse::text("404 Not Found", "Not found.").send(socket, withBody);
    // An empty VideoLink function is treated like a link not known yet, so the client gets the 503
    // and retries.
    const auto link = _videoLink ? _videoLink() : std::nullopt;
    if (!link) {
        return LibraryResponse::text("503 Service Unavailable", "The video link is not ready yet.")
            .addField("Retry-After", "2")
            .send(socket, withBody);
    }
    // Appended directly, since the link's form ends in a slash. The same location is sent both as
    // the body and as the Location field.
    const QByteArray location = QByteArray::fromStdString(*link) + RelativePath::encoded(path->toStdString());
    LibraryResponse::text("307 Temporary Redirect", location).addField("Location", location).send(socket, withBody);
}

} // namespace lumora
