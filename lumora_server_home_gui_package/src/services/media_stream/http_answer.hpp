#pragma once

#include <QByteArray>
#include <QByteArrayView>

class QTcpSocket;

namespace lumora {

// The answers of the stream and subtitle routes: the same security fields as the web player's
// page, one answer per connection.
class HttpAnswer {
public:
    // Media and subtitles may be loaded by the page only; nothing in them runs or embeds.
    static constexpr const char* kSecurityPolicy =
        "default-src 'none'; media-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'self'";

    // The status line and fields, up to and with the blank line. Without a length the body
    // ends when the connection closes.
    static QByteArray head(QByteArrayView status, QByteArrayView contentType, qsizetype contentLength = -1,
                           const QByteArray& extraFields = {});
    // Writes a complete answer (its body left out for HEAD) and ends the connection once the
    // client has taken it.
    static void send(QTcpSocket* socket, bool headOnly, QByteArrayView status, QByteArrayView contentType,
                     const QByteArray& body, const QByteArray& extraFields = {});
    static void sendText(QTcpSocket* socket, bool headOnly, QByteArrayView status, const QByteArray& text,
                         const QByteArray& extraFields = {});
    // 405 for anything but GET and HEAD; tells whether the method was refused.
    static bool refuseMethod(QTcpSocket* socket, const QByteArray& method);
    // Ends the connection once what has been written is taken; a client that takes nothing for
    // 30 s loses it. The connection is deleted once it has ended.
    static void close(QTcpSocket* socket);
};

} // namespace lumora
