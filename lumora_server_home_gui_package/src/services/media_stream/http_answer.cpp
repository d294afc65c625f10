/*
 * Writes one complete HTTP/1.1 answer per connection. Every answer carries the same security and
 * no-store fields and "Connection: close". The socket is then drained, disconnected once its data
 * is written, and deleted. A client that takes nothing gets a 30 s deadline.
 */
#include "services/media_stream/http_answer.hpp"

#include <QTcpSocket>
#include <QTimer>

namespace lumora {

QByteArray HttpAnswer::head(QByteArrayView status, QByteArrayView contentType, qsizetype contentLength,
                            const QByteArray& extraFields)
{
    QByteArray text = "HTTP/1.1 " + status.toByteArray() + "\r\n";
    text += "Content-Type: " + contentType.toByteArray() + "\r\n";
    // A negative length leaves the field out; the body then ends when the connection closes.
    if (contentLength >= 0) text += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    text += "Content-Security-Policy: " + QByteArray(kSecurityPolicy) + "\r\n";
    text += "X-Content-Type-Options: nosniff\r\n";
    text += "Referrer-Policy: no-referrer\r\n";
    text += "Cache-Control: no-store\r\n";
    // extraFields must be whole lines, each ending in "\r\n", as refuseMethod's Allow field is.
    text += extraFields;
    text += "Connection: close\r\n\r\n";
    return text;
}

void HttpAnswer::send(QTcpSocket* socket, bool headOnly, QByteArrayView status, QByteArrayView contentType,
                      const QByteArray& body, const QByteArray& extraFields)
{
    // HEAD still gets the Content-Length of the body it would have had.
    socket->write(head(status, contentType, body.size(), extraFields));
    if (!headOnly) socket->write(body);
    close(socket);
}

void HttpAnswer::sendText(QTcpSocket* socket, bool headOnly, QByteArrayView status, const QByteArray& text,
                          const QByteArray& extraFields)
{
    // A missing final newline is added: "Name a conversion by its ticket." goes out with "\n"
    // appended.
    send(socket, headOnly, status, "text/plain; charset=utf-8", text.endsWith('\n') ? text : text + '\n', extraFields);
}

bool HttpAnswer::refuseMethod(QTcpSocket* socket, const QByteArray& method)
{
    if (method == "GET" || method == "HEAD") return false;
    sendText(socket, false, "405 Method Not Allowed", "Only GET and HEAD are answered here.", "Allow: GET, HEAD\r\n");
    return true;
}

void HttpAnswer::close(QTcpSocket* socket)
{
    // Whatever else the client sends is not read any more.
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The timer is the socket's child, so it is deleted with the socket. On timeout, abort drops
    // whatever is still unsent.
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, socket, &QTcpSocket::abort);
    deadline->start(30000);
    socket->disconnectFromHost();
    // A socket that is already unconnected when disconnectFromHost returns is deleted here too. A
    // second deleteLater on the same object does no harm.
    if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
}

} // namespace lumora
