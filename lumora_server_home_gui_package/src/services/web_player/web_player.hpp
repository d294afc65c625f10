#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QString>

namespace lumora {

class HttpRequestHead;

// The web player: a page of plain files, carried as resources, that speaks the room protocol from
// any browser. Answers the plain HTTP requests of the web port; WebSocket upgrades on that port
// never reach it.
class WebPlayer {
public:
    // Where the page's files are carried; each is served under its own name, "/" is index.html.
    static constexpr auto kResourceFolder = ":/web_player/";
    // The web port tried first, unless the user sets another.
    static constexpr quint16 kDefaultPort = 8470;

    // The page's address for the given server address and web port: "http://ADDRESS:PORT/".
    static QString url(const QHostAddress& address, quint16 port);

    // The whole HTTP response (head and body) to a request that reached the web port at
    // `address`:`port`. Every answer closes the connection. Text files go gzip-packed to browsers
    // that take it.
    QByteArray respond(const HttpRequestHead& request, const QHostAddress& address, quint16 port) const;

private:
    // A page file's text packed once: the resources never change while the app runs.
    const QByteArray& _packed(const QByteArray& name, const QByteArray& plain) const;
    static QByteArray _contentType(const QString& name);
    static QByteArray _securityPolicy(const QHostAddress& address, quint16 port);

    mutable QHash<QByteArray, QByteArray> _packedFiles;
};

} // namespace lumora
