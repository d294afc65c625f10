#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace lumora {

class HttpRequestHead;

// Reads the body of a request whose head a route has taken over, as far as its Content-Length
// says, then hands it on. A body that is not announced by a length, is larger than the route
// takes or does not arrive in time never reaches the route: the reader answers for it and ends
// the connection. It deletes itself when done.
class RequestBodyReader : public QObject {
public:
    using Done = std::function<void(QTcpSocket* socket, QByteArray body)>;

    static constexpr std::chrono::seconds kTimeout{10};

    // Reads up to `maxSize` bytes from `socket` and calls `done` with them (an empty body when
    // the request has none).
    static void read(QTcpSocket* socket, const HttpRequestHead& head, qsizetype maxSize, Done done);

private:
    RequestBodyReader(QTcpSocket* socket, qsizetype size, Done done);
    void _take();

    QPointer<QTcpSocket> _socket;
    qsizetype _size;
    Done _done;
    QByteArray _body;
    QTimer _timeout;
};

} // namespace lumora
