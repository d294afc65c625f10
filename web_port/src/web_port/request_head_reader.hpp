#pragma once

#include <chrono>
#include <functional>
#include <unordered_set>

#include <QByteArray>
#include <QObject>

class QTcpSocket;

namespace lumora {

class HttpRequestHead;

// Reads the request head of new connections, each within a time limit and a size limit, and
// hands each connection on with its head. Logs the URI of every head it can read.
class RequestHeadReader : public QObject {
public:
    // Called with a connection whose head has been read; `headSize` bytes (the head and its
    // blank line) are still in the socket's buffer. The socket belongs to the callee.
    using HeadCallback = std::function<void(QTcpSocket* socket, const HttpRequestHead& head, qsizetype headSize)>;

    // Longest request head read; a longer one is dropped.
    static constexpr qsizetype kMaxRequestHeadSize = qsizetype{16} * 1024;

    // A head that is not HTTP/1.x is answered 400 with `badRequestText`.
    RequestHeadReader(std::chrono::milliseconds timeout, QByteArray badRequestText, HeadCallback onHead);
    ~RequestHeadReader() override;

    // Reads the head of `socket`, which it takes over.
    void read(QTcpSocket* socket);
    // Aborts and lets go of every connection whose head is still being read.
    void dropAll();

private:
    const std::chrono::milliseconds _timeout;
    const QByteArray _badRequestText;
    const HeadCallback _onHead;
    std::unordered_set<QTcpSocket*> _pending;
};

} // namespace lumora
