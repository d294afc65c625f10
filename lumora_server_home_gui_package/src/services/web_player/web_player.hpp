#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QString>

#include "web_port/web_route.hpp"

namespace lumora {

class HttpRequestHead;
class HttpResponse;

// The web player: a page of plain files, carried as resources, that speaks the room protocol from
// any browser. The web port's fallback route: it answers what no other route takes
// (docs/protocols/web-port.md); WebSocket upgrades on that port never reach it.
class WebPlayer : public WebRoute {
public:
    // Where the page's files are carried; each is served under its own name, "/" is index.html.
    static constexpr auto kResourceFolder = ":/web_player/";
    // The web port tried first, unless the user sets another.
    static constexpr quint16 kDefaultPort = 8470;

    // The page's address for the given server address and web port: "http://ADDRESS:PORT/".
    static QString url(const QHostAddress& address, quint16 port);

    // Text files go gzip-packed to browsers that take it.
    void answer(QTcpSocket* socket, const HttpRequestHead& head) override;

private:
    // The answer to a request that reached the web port at `address`:`port`.
    HttpResponse _respond(const HttpRequestHead& request, const QHostAddress& address, quint16 port) const;
    // A page file's text packed once: the resources never change while the app runs.
    const QByteArray& _packed(const QByteArray& name, const QByteArray& plain) const;
    static QByteArray _contentType(const QString& name);
    static QByteArray _securityPolicy(const QHostAddress& address, quint16 port);

    mutable QHash<QByteArray, QByteArray> _packedFiles;
};

} // namespace lumora
