#pragma once

class QTcpSocket;

namespace lumora {

class HttpRequestHead;

// What a feature plugs into the web port under a path prefix (WebPort::addRoute). The routes and
// their formats: docs/protocols/web-port.md.
class WebRoute {
public:
    virtual ~WebRoute() = default;

    // Answers one request. The route takes `socket` over with the request head already read from
    // it (a body, if any, is still to be read) and ends the connection when done, usually with
    // HttpResponse::send or HttpResponse::close. Connections a route still holds when the port
    // closes are aborted.
    virtual void answer(QTcpSocket* socket, const HttpRequestHead& head) = 0;
};

} // namespace lumora
