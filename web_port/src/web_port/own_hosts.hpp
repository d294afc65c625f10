#pragma once

#include <QByteArrayView>
#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace lumora {

// The names a request may give this server by: its address and the computer's names. A browser
// names the server it thinks it talks to in Host and the page that made the request in Origin;
// a page of another site that has had its own name pointed at this address (DNS rebinding), or
// that opens a WebSocket here, gives itself away there. The rules: docs/protocols/web-port.md.
class OwnHosts {
public:
    // Nothing is own: every Host but none is refused.
    OwnHosts() = default;
    // `address` (an IPv6 one in brackets) and `names`, each on `port`.
    OwnHosts(const QHostAddress& address, quint16 port, const QStringList& names = computerNames());

    // The computer's name and that name in ".local", as mDNS announces it.
    static QStringList computerNames();

    // A Host field (host, then ":port" unless it is left out) that names this server. An empty
    // field (HTTP/1.0) names nothing else, so it passes.
    bool isOwnHost(QByteArrayView host) const;
    // The web port's own page: Origin is exactly "http://" and the request's Host, which names
    // this server.
    bool isOwnPage(QByteArrayView origin, QByteArrayView host) const;
    // No Origin (apps send none), or one whose host, on whatever port or scheme, is this server.
    bool isOwnOrigin(QByteArrayView origin) const;

private:
    // The host part, lowercase without a final dot, and the port (-1 when left out); nothing when
    // it is not a host.
    static bool split(QByteArrayView authority, QString& host, int& port);
    bool isOwnName(const QString& host) const;

    QStringList _names;
    int _port = -1;
};

} // namespace lumora
