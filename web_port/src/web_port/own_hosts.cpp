/*
 * Implements OwnHosts: a list of lowercase names, the bound address first and then the given
 * names, and a port, against which Host and Origin values are checked after split() has cut them
 * into host and port.
 */
#include "web_port/own_hosts.hpp"

#include <QHostInfo>

namespace lumora {

OwnHosts::OwnHosts(const QHostAddress& address, quint16 port, const QStringList& names) : _port(port)
{
    if (!address.isNull()) {
        QHostAddress plain = address;
        // With a scope id the address text would be "fe80::1%eth0", which no Host field carries;
        // without it the entry is "[fe80::1]".
        plain.setScopeId({});
        _names << (plain.protocol() == QAbstractSocket::IPv6Protocol ? "[" + plain.toString() + "]" : plain.toString());
    }
    for (const QString& name : names) {
        if (!name.isEmpty()) _names << name.toLower();
    }
}

QStringList OwnHosts::computerNames()
{
    const QString name = QHostInfo::localHostName().toLower();
    if (name.isEmpty()) return {};
    if (name.endsWith(u".local")) return {name};
    return {name, name + ".local"};
}

bool OwnHosts::split(QByteArrayView authority, QString& host, int& port)
{
    port = -1;
    QByteArrayView name = authority;
    const qsizetype close = authority.lastIndexOf(']');
    const qsizetype colon = authority.lastIndexOf(':');
    // A port is cut off only after the last colon past any "]" and, without brackets, only when
    // that is the only colon, so a bare "::1" stays whole. "[::1]:80" gives "[::1]" and 80; "a:80,
    // b" fails because "80, b" is not digits.
    if (colon > close && (close >= 0 || authority.indexOf(':') == colon)) {
        const QByteArrayView digits = authority.sliced(colon + 1);
        bool ok = !digits.isEmpty() && digits.size() <= 5;
        for (const char c : digits) ok = ok && c >= '0' && c <= '9';
        if (!ok) return false;
        port = digits.toInt();
        name = authority.first(colon);
    }
    // The final dot goes after the port is cut, so "name.local.:80" matches "name.local".
    if (name.endsWith('.')) name.chop(1);
    if (name.isEmpty()) return false;
    host = QString::fromLatin1(name).toLower();
    return true;
}

bool OwnHosts::isOwnName(const QString& host) const
{
    return _names.contains(host);
}

bool OwnHosts::isOwnHost(QByteArrayView host) const
{
    if (host.isEmpty()) return true;
    QString name;
    int port = -1;
    return split(host, name, port) && isOwnName(name) && (port < 0 || port == _port);
}

bool OwnHosts::isOwnPage(QByteArrayView origin, QByteArrayView host) const
{
    if (host.isEmpty() || !isOwnHost(host)) return false;
    const QByteArray expected = "http://" + host.toByteArray();
    return origin.compare(expected, Qt::CaseInsensitive) == 0;
}

bool OwnHosts::isOwnOrigin(QByteArrayView origin) const
{
    // An empty Origin passes here, unlike in isOwnPage.
    if (origin.isEmpty()) return true;
    const qsizetype scheme = origin.indexOf("://");
    if (scheme <= 0) return false;
    QString name;
    int port = -1;
    // Port and scheme are ignored; "null" has no "://" and is refused.
    return split(origin.sliced(scheme + 3), name, port) && isOwnName(name);
}

} // namespace lumora
