/*
 * Turns one parsed request into one Reply. It checks Host and target length, then lets the Router
 * classify the target. Malformed, server-wide, redirect and not-found routes are answered here.
 * Only handler routes reach the VideoHandler, which gets the decoded path and the raw query.
 */
#include "proxy_service.hpp"

#include "url_path.hpp"

namespace lumora::proxy {
namespace http = boost::beast::http;

Reply ProxyService::unreadable(unsigned status, std::string_view detail)
{
    std::string text = std::to_string(status) + " ";
    switch (status) {
    case 413: text += "Request Entity Too Large"; break;
    case 414: text += "URI Too Long"; break;
    case 431: text += "Request Header Fields Too Large"; break;
    default: text += "Bad Request"; break;
    }
    if (!detail.empty()) {
        text += ": ";
        text += detail;
    }
    Reply reply;
    reply.status = status;
    reply.set("Content-Type", "text/plain; charset=utf-8");
    reply.addText(std::move(text));
    // Unlike Reply::text, this sets no Content-Length; the connection is marked to close after the
    // reply.
    reply.closeConnection = true;
    return reply;
}

Reply ProxyService::respond(const HttpRequest& request) const
{
    // From version 11 up (HTTP/1.1 in Beast's numbering), Host is required; HTTP/1.0 requests may
    // leave it out.
    if (request.version() >= 11 && request.find(http::field::host) == request.end()) {
        return unreadable(400, "missing required Host header");
    }
    // No file of a folder needs a longer one; refused before it reaches the file system.
    if (request.target().size() > targetLimit) return unreadable(414);
    Router::Route route = _router.route(request.target());
    switch (route.kind) {
    case Router::Route::Kind::malformed: return unreadable(400);
    case Router::Route::Kind::serverWide: {
        // Only OPTIONS is answered for "*"; any other method gets 400 and the connection closes.
        if (request.method() == http::verb::options) return Reply::empty(200);
        Reply reply = Reply::empty(400);
        reply.closeConnection = true;
        return reply;
    }
    case Router::Route::Kind::redirect: {
        // GET and HEAD get a short page (HEAD without its body, as always).
        bool withPage = request.method() == http::verb::get || request.method() == http::verb::head;
        // The location is HTML-escaped inside the page, while the Location header below carries it
        // unchanged.
        Reply reply = withPage ? Reply::text(
                          301, "<a href=\"" + url_path::htmlEscape(route.location) + "\">Moved Permanently</a>.\n\n",
                          "text/html; charset=utf-8")
                               : Reply::empty(301);
        reply.set("Location", route.location);
        return reply;
    }
    case Router::Route::Kind::notFound: return Reply::error(404, "404 page not found");
    case Router::Route::Kind::handler: break;
    }
    Log::Batch log(_log);
    return _handler.handle(request, route.path, route.rawQuery, log);
}

} // namespace lumora::proxy
