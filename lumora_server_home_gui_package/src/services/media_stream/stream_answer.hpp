#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include "web_port/http_response.hpp"

class QTcpSocket;

namespace lumora {

// The answers of the stream and subtitle routes: the same security fields as the web player's
// page, and nothing kept by caches.
class StreamAnswer {
public:
    // Media and subtitles may be loaded by the page only; nothing in them runs or embeds.
    static constexpr const char* kSecurityPolicy =
        "default-src 'none'; media-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'self'";

    // `response` with the fields every answer of these routes carries.
    static HttpResponse withFields(HttpResponse response);
    // Writes a complete answer (its body left out for HEAD) and ends the connection.
    static void send(QTcpSocket* socket, bool headOnly, QByteArrayView status, QByteArrayView contentType,
                     const QByteArray& body);
    static void sendText(QTcpSocket* socket, bool headOnly, QByteArrayView status, const QByteArray& text);
    // 405 for anything but GET and HEAD; tells whether the method was refused.
    static bool refuseMethod(QTcpSocket* socket, const QByteArray& method);
};

} // namespace lumora
