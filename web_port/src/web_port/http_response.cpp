/*
 * Builds one HTTP/1.1 answer from a status, an optional type and body and extra fields, and writes
 * it on a socket that close() then ends. head() puts Content-Type, then Content-Length only when a
 * body is set, then the added fields in order, and always ends with "Connection: close".
 * readNothingMore() stops Qt reading a socket, and close() drains input, lets written data go out
 * and deletes the socket once it has ended.
 */
#include "web_port/http_response.hpp"

#include <QTcpSocket>
#include <QTimer>

namespace lumora {

HttpResponse::HttpResponse(QByteArrayView status) : _status(status.toByteArray()) {}

HttpResponse HttpResponse::text(QByteArrayView status, const QByteArray& text)
{
    HttpResponse response(status);
    // text("x") and text("x\n") both give the body "x\n".
    response.setBody("text/plain; charset=utf-8", text.endsWith('\n') ? text : text + '\n');
    return response;
}

HttpResponse HttpResponse::onlyGetAndHead()
{
    HttpResponse response = text("405 Method Not Allowed", "Only GET and HEAD are answered here.");
    response.addField("Allow", "GET, HEAD");
    return response;
}

HttpResponse& HttpResponse::setBody(QByteArrayView contentType, QByteArray body)
{
    _contentType = contentType.toByteArray();
    _body = std::move(body);
    return *this;
}

HttpResponse& HttpResponse::setContentType(QByteArrayView contentType)
{
    _contentType = contentType.toByteArray();
    // Clearing the body drops Content-Length, so the caller writes the body after the head and
    // marks its end by closing.
    _body.reset();
    return *this;
}

HttpResponse& HttpResponse::addField(QByteArrayView name, QByteArrayView value)
{
    _fields.emplace_back(name.toByteArray(), value.toByteArray());
    return *this;
}

HttpResponse& HttpResponse::addSecurityFields(QByteArrayView policy)
{
    return addField("Content-Security-Policy", policy)
        .addField("X-Content-Type-Options", "nosniff")
        .addField("Referrer-Policy", "no-referrer");
}

QByteArray HttpResponse::head() const
{
    QByteArray text;
    text.reserve(512);
    text += "HTTP/1.1 " + _status + "\r\n";
    if (!_contentType.isEmpty()) text += "Content-Type: " + _contentType + "\r\n";
    if (_body) text += "Content-Length: " + QByteArray::number(_body->size()) + "\r\n";
    for (const auto& [name, value] : _fields) text += name + ": " + value + "\r\n";
    text += "Connection: close\r\n\r\n";
    return text;
}

QByteArray HttpResponse::bytes(bool withBody) const
{
    // An empty body adds no bytes, while head() still carries "Content-Length: 0" when that body
    // was set.
    if (!withBody || !_body || _body->isEmpty()) return head();
    QByteArray text = head();
    text.reserve(text.size() + _body->size());
    text += *_body;
    return text;
}

void HttpResponse::send(QTcpSocket* socket, bool withBody) const
{
    socket->write(head());
    if (withBody && _body && !_body->isEmpty()) socket->write(*_body);
    close(socket);
}

void HttpResponse::readNothingMore(QTcpSocket* socket)
{
    // Qt stops reading a socket whose read buffer is full: a one-byte buffer holding one byte.
    socket->setReadBufferSize(1);
    // The byte is put back only when nothing is buffered; a client byte already waiting fills the
    // one-byte buffer just as well.
    if (socket->bytesAvailable() == 0) socket->ungetChar('\n');
}

void HttpResponse::close(QTcpSocket* socket)
{
    socket->readAll();
    // Later input is read and dropped so it cannot pile up while the answer drains.
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The timer is the socket's child and goes with it; if the client takes nothing within
    // kAnswerTimeout, abort() ends the connection at once.
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, socket, &QTcpSocket::abort);
    deadline->start(kAnswerTimeout);
    // disconnectFromHost closes only after written data has been sent; a socket already
    // unconnected by now is deleted directly.
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
}

} // namespace lumora
