/*
 * Parses the raw head of one HTTP/1.x request into method, target, version and a list of lowercase
 * field names with trimmed values, then answers questions about it. header() joins repeated
 * fields, uri() rebuilds an absolute URI fit for a log from the target and Host, and upgrade()
 * decides whether the request is a WebSocket handshake and of which version. The helpers in the
 * anonymous namespace check request-line words, the version and comma-separated tokens.
 */
#include "web_port/http_request_head.hpp"

#include <QUrl>

namespace lumora {

namespace {

// No blank and no control character; bytes beyond ASCII only where `allowBeyondAscii`.
bool isWord(QByteArrayView text, bool allowBeyondAscii)
{
    if (text.isEmpty()) return false;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || (u > 0x7f && !allowBeyondAscii)) return false;
    }
    return true;
}

// Takes "HTTP/" and two non-negative numbers around the first dot: "HTTP/1.1" gives 1 and 1, while
// "HTTP/1.", "HTTP/.1" and "HTTP/1.1.1" fail, the last because "1.1" is not an int.
bool parseVersion(QByteArrayView text, int& major, int& minor)
{
    if (!text.startsWith("HTTP/")) return false;
    const QByteArrayView numbers = text.sliced(5);
    const qsizetype dot = numbers.indexOf('.');
    if (dot <= 0 || dot == numbers.size() - 1) return false;
    bool majorOk = false;
    bool minorOk = false;
    major = numbers.first(dot).toInt(&majorOk);
    minor = numbers.sliced(dot + 1).toInt(&minorOk);
    return majorOk && minorOk && major >= 0 && minor >= 0;
}

bool hasToken(const QByteArray& list, QByteArrayView token)
{
    // Items are trimmed and compared without case, so "keep-alive, Upgrade" holds "upgrade" but a
    // longer item that only contains the token does not match.
    for (const QByteArray& item : list.split(',')) {
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

} // namespace

std::optional<HttpRequestHead> HttpRequestHead::parse(QByteArrayView head)
{
    HttpRequestHead request;
    bool first = true;
    // Lines end in "\n" with an optional "\r" before it; blank lines are skipped, so a head passed
    // with its closing blank line parses too. An empty head gives one empty first line and is
    // refused.
    for (QByteArray line : QByteArray(head.data(), head.size()).split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        if (first) {
            const QList<QByteArray> parts = line.split(' ');
            // Exactly three parts split on single spaces, so a double space or a missing version
            // fails; only the target may hold bytes beyond ASCII.
            if (parts.size() != 3 || !isWord(parts[0], false) || !isWord(parts[1], true)) return std::nullopt;
            if (!parseVersion(parts[2], request._majorVersion, request._minorVersion)) return std::nullopt;
            request._method = parts[0];
            request._target = parts[1];
            first = false;
            continue;
        }
        if (line.isEmpty()) continue;
        const qsizetype colon = line.indexOf(':');
        // The name must be a word up to the colon, so "Host : x" or a line starting with a colon
        // is refused.
        if (colon <= 0 || !isWord(QByteArrayView(line).first(colon), false)) return std::nullopt;
        request._headers.emplace_back(line.first(colon).toLower(), line.sliced(colon + 1).trimmed());
    }
    if (first) return std::nullopt;
    return request;
}

QByteArray HttpRequestHead::header(QByteArrayView name) const
{
    const QByteArray key = name.toByteArray().toLower();
    QByteArray value;
    bool found = false;
    for (const auto& [field, text] : _headers) {
        // Gives empty both when the field is absent and when its value is empty; two Host lines
        // "a" and "b" give "a, b".
        if (field != key) continue;
        if (found) value += ", ";
        value += text;
        found = true;
    }
    return value;
}

QString HttpRequestHead::uri(const QHostAddress& localAddress, quint16 localPort) const
{
    QByteArray text;
    if (_target.startsWith('/') || _target == "*") {
        QByteArray host = header("host");
        if (host.isEmpty()) {
            const QString address = localAddress.protocol() == QAbstractSocket::IPv6Protocol
                                        ? "[" + localAddress.toString() + "]"
                                        : localAddress.toString();
            // An IPv6 address goes in brackets so the port's colon stays apart, as in
            // "[::1]:8080".
            host = address.toLatin1() + ':' + QByteArray::number(localPort);
        }
        text = "http://" + host + (_target == "*" ? QByteArray() : _target);
    } else {
        // Absolute form ("http://host:port/path") or anything else a client may send: as it came.
        text = _target;
    }
    // Printable ASCII stays as it is (so an already encoded URI is not encoded twice).
    QString safe;
    safe.reserve(text.size());
    // Bytes 0x21 to 0x7e stay, all others become %XX: a space gives "%20" and byte 0xC3 gives
    // "%C3".
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u > 0x20 && u < 0x7f)
            safe += QLatin1Char(c);
        else
            safe += QString::asprintf("%%%02X", u);
    }
    return safe;
}

HttpRequestHead::Upgrade HttpRequestHead::upgrade() const
{
    const bool http11 = _majorVersion > 1 || (_majorVersion == 1 && _minorVersion >= 1);
    const QByteArray key = header("sec-websocket-key");
    // With AbortOnBase64DecodingErrors a malformed key decodes to an empty array, so only valid
    // base64 of exactly 16 bytes passes.
    const bool keyOk = QByteArray::fromBase64(key, QByteArray::AbortOnBase64DecodingErrors).size() == 16;
    if (_method != "GET" || !http11 || header("host").isEmpty() || !hasToken(header("upgrade"), "websocket")
        || !hasToken(header("connection"), "upgrade") || !keyOk)
        return Upgrade::none;
    // A handshake of any version but 13 is unsupportedVersion rather than none, so a caller can
    // tell it from a plain request.
    return header("sec-websocket-version").trimmed() == "13" ? Upgrade::websocket : Upgrade::unsupportedVersion;
}

} // namespace lumora
