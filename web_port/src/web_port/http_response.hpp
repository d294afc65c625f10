#pragma once

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>

class QTcpSocket;

namespace lumora {

// One answer of the web port: status, fields and body. Every answer closes its connection
// ("Connection: close" ends the fields), so a route writes one and ends.
class HttpResponse {
public:
    // A client that has not taken its answer within this time loses the connection.
    static constexpr std::chrono::seconds kAnswerTimeout{30};

    // `status` is the code and reason, "404 Not Found".
    explicit HttpResponse(QByteArrayView status);
    // A plain text answer ("text/plain; charset=utf-8"); the text gets a final newline.
    static HttpResponse text(QByteArrayView status, const QByteArray& text);
    // 405 for anything but GET and HEAD, with "Allow: GET, HEAD".
    static HttpResponse onlyGetAndHead();

    // The body and its type; Content-Type and Content-Length lead the fields.
    HttpResponse& setBody(QByteArrayView contentType, QByteArray body);
    // A type without a body of known length: the body follows the head until the connection ends.
    HttpResponse& setContentType(QByteArrayView contentType);
    // Adds a field after those added before.
    HttpResponse& addField(QByteArrayView name, QByteArrayView value);
    // Content-Security-Policy `policy`, "X-Content-Type-Options: nosniff" and
    // "Referrer-Policy: no-referrer": nothing a route sends is read as anything but its type.
    HttpResponse& addSecurityFields(QByteArrayView policy);

    // The status line and fields, up to and with the blank line.
    QByteArray head() const;
    // The head, then the body unless `withBody` is false (HEAD requests).
    QByteArray bytes(bool withBody = true) const;
    // Writes the answer on `socket` and ends the connection (close()).
    void send(QTcpSocket* socket, bool withBody = true) const;

    // For a route that answers later and reads no body: leaves whatever the client sends after the
    // head unread, the end of its sending included. A client may send its request and shut its
    // sending side while it waits (a half-closed connection); reading that end, Qt would take the
    // client for gone. One that has really gone is found when the answer is written to it.
    static void readNothingMore(QTcpSocket* socket);

    // Ends a connection once what has been written is taken: whatever else the client sends is
    // not read, a client that takes nothing for kAnswerTimeout loses the connection, and the
    // socket is deleted once it has ended.
    static void close(QTcpSocket* socket);

private:
    QByteArray _status;
    QByteArray _contentType;
    std::optional<QByteArray> _body;
    std::vector<std::pair<QByteArray, QByteArray>> _fields;
};

} // namespace lumora
