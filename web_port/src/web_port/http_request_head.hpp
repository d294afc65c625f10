#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QString>

namespace lumora {

// The request line and header fields of one HTTP/1.x request, as read from a connection before
// it is handed to the WebSocket handshake.
class HttpRequestHead {
public:
    // What a request asks of a WebSocket server.
    enum class Upgrade { websocket, unsupportedVersion, none };

    // The head is everything before the blank line that ends it. Nothing when the request line is
    // not "METHOD TARGET HTTP/x.y" or a header line has no colon.
    static std::optional<HttpRequestHead> parse(QByteArrayView head);

    const QByteArray& method() const { return _method; }
    const QByteArray& target() const { return _target; }
    // Every value of the field, joined by ", "; the name is matched without regard to case.
    QByteArray header(QByteArrayView name) const;

    // The full URI as the request names it: scheme, host and port from the Host field (the given
    // local address and port when there is none), then path and query. Control characters and
    // bytes outside ASCII are percent-encoded, so the text is safe to write to a log.
    QString uri(const QHostAddress& localAddress, quint16 localPort) const;

    // A GET of HTTP/1.1 or later with a Host, "Upgrade: websocket", "Connection: upgrade" and a
    // key of 16 bytes is an upgrade; of the versions only 13 is spoken.
    Upgrade upgrade() const;

private:
    QByteArray _method;
    QByteArray _target;
    int _majorVersion = 0;
    int _minorVersion = 0;
    std::vector<std::pair<QByteArray, QByteArray>> _headers;
};

} // namespace lumora
