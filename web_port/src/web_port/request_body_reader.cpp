/*
 * Reads a request body of known length for a route. read() answers 411, 400 or 413 itself for a
 * body it will not take, calls done at once when there is none, and otherwise starts a reader that
 * collects exactly Content-Length bytes. The reader is the socket's child, fed by readyRead and
 * stopped by a one-shot timeout that answers 408.
 */
#include "web_port/request_body_reader.hpp"

#include "web_port/http_request_head.hpp"
#include "web_port/http_response.hpp"

namespace lumora {

void RequestBodyReader::read(QTcpSocket* socket, const HttpRequestHead& head, qsizetype maxSize, Done done)
{
    if (!head.header("Transfer-Encoding").isEmpty()) {
        HttpResponse::text("411 Length Required", "A body is taken with a Content-Length only.").send(socket);
        return;
    }
    const QByteArray length = head.header("Content-Length").trimmed();
    if (length.isEmpty()) {
        done(socket, {});
        return;
    }
    bool ok = false;
    const qlonglong size = length.toLongLong(&ok);
    // Two Content-Length fields join into "5, 5", which does not parse and so gives 400.
    if (!ok || size < 0 || length.startsWith('+')) {
        HttpResponse::text("400 Bad Request", "The Content-Length is not a length.").send(socket);
        return;
    }
    if (size > maxSize) {
        HttpResponse::text("413 Content Too Large", "The body is larger than this route takes.").send(socket);
        return;
    }
    if (size == 0) {
        done(socket, {});
        return;
    }
    // Owned by the socket, so a connection that ends takes its reader with it.
    auto* reader = new RequestBodyReader(socket, qsizetype(size), std::move(done));
    // Bytes that came with the head are already buffered and raise no new readyRead, so the first
    // take runs now.
    reader->_take();
}

RequestBodyReader::RequestBodyReader(QTcpSocket* socket, qsizetype size, Done done)
    : QObject(socket), _socket(socket), _size(size), _done(std::move(done))
{
    _body.reserve(size);
    connect(socket, &QTcpSocket::readyRead, this, &RequestBodyReader::_take);
    _timeout.setSingleShot(true);
    connect(&_timeout, &QTimer::timeout, this, [this] {
        if (_socket) HttpResponse::text("408 Request Timeout", "The body did not arrive in time.").send(_socket);
        deleteLater();
    });
    _timeout.start(kTimeout);
}

void RequestBodyReader::_take()
{
    // The size check keeps a late readyRead from reading again once the body is complete.
    if (!_socket || _body.size() >= _size) return;
    // Only the missing count is read, so bytes after the body stay in the socket.
    _body += _socket->read(_size - _body.size());
    if (_body.size() < _size) return;
    _timeout.stop();
    disconnect(_socket, nullptr, this, nullptr);
    // Everything done needs is moved into locals before the call, so nothing of the reader is
    // touched once done runs, even if done ends the socket.
    auto done = std::move(_done);
    QTcpSocket* socket = _socket;
    QByteArray body = std::move(_body);
    deleteLater();
    done(socket, std::move(body));
}

} // namespace lumora
