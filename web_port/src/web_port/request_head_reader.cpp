/*
 * Takes over each new socket and waits until its buffer holds the blank line that ends a request
 * head. It then parses the head and passes the socket on through the callback. A socket is aborted
 * if its head grows past the size limit, if it disconnects, or if it outlasts its timer. Each
 * socket being read stays in `_pending` until it finishes or is dropped, so dropAll and the
 * destructor can abort the ones still waiting.
 */
#include "web_port/request_head_reader.hpp"

#include <QTcpSocket>
#include <QTimer>

#include "utils/logger.hpp"
#include "web_port/http_request_head.hpp"
#include "web_port/http_response.hpp"

namespace lumora {

namespace {

constexpr QByteArrayView kEndOfHead = "\r\n\r\n";

} // namespace

RequestHeadReader::RequestHeadReader(std::chrono::milliseconds timeout, QByteArray badRequestText, HeadCallback onHead)
    : _timeout(timeout), _badRequestText(std::move(badRequestText)), _onHead(std::move(onHead))
{
}

RequestHeadReader::~RequestHeadReader()
{
    dropAll();
}

void RequestHeadReader::read(QTcpSocket* socket)
{
    // With the reader as parent, sockets still held are deleted along with it.
    socket->setParent(this);
    _pending.insert(socket);
    // The timer is a child of the socket, so it goes with the socket if the socket is deleted
    // first.
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    auto finish = [this, socket, deadline] {
        _pending.erase(socket);
        deadline->stop();
        deadline->deleteLater();
        // Cuts the socket's connections to this reader, so no later readyRead, disconnected or
        // timeout reaches check or drop once the socket has left `_pending`.
        socket->disconnect(this);
    };
    auto drop = [socket, finish] {
        finish();
        socket->abort();
        socket->deleteLater();
    };
    auto check = [this, socket, finish, drop] {
        // peek leaves the bytes in the buffer for the callee. Looking 4 bytes past the limit lets
        // a head of exactly 16384 bytes still show the blank line that starts at offset 16384.
        const QByteArray available = socket->peek(kMaxRequestHeadSize + kEndOfHead.size());
        const qsizetype end = available.indexOf(kEndOfHead);
        if (end < 0) {
            // With no end found, more than 16384 bytes buffered means the head is too long; fewer
            // means wait for more.
            if (available.size() > kMaxRequestHeadSize) drop();
            return;
        }
        finish();
        const auto head = HttpRequestHead::parse(QByteArrayView(available).first(end));
        if (!head) {
            HttpResponse::text("400 Bad Request", _badRequestText).send(socket);
            return;
        }
        logger.i("HttpRequest request.uri " + head->uri(socket->localAddress(), socket->localPort()).toStdString());
        // end + 4 counts the head together with its blank line, which is what the callback expects
        // as headSize.
        _onHead(socket, *head, end + kEndOfHead.size());
    };
    connect(socket, &QTcpSocket::readyRead, this, check);
    connect(socket, &QTcpSocket::disconnected, this, drop);
    connect(deadline, &QTimer::timeout, this, drop);
    deadline->start(_timeout);
    // Bytes that arrived before readyRead was connected would raise no new signal, so they are
    // checked at once.
    if (socket->bytesAvailable() > 0) check();
}

void RequestHeadReader::dropAll()
{
    // The set is taken whole first: nothing may change it while its sockets go.
    const auto dropped = std::move(_pending);
    // Leaves the moved-from set in a known empty state.
    _pending.clear();
    for (QTcpSocket* socket : dropped) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

} // namespace lumora
