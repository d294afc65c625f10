#include "services/web_player/web_player.hpp"

#include <QFile>
#include <QUrl>

#include "web_port/http_compression.hpp"
#include "web_port/http_request_head.hpp"

namespace lumora {

namespace {

// A page file's name: letters, digits, '.', '-' and '_', not starting with a dot. Anything else
// (folders, encoded bytes, "..") names no file of the page.
bool isPageFileName(const QByteArray& name)
{
    if (name.isEmpty() || name.size() > 100 || name.startsWith('.')) return false;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
                           || c == '-' || c == '_';
        if (!plain) return false;
    }
    return true;
}

// The path of a request target without its query; absolute-form targets give their path.
QByteArray targetPath(const QByteArray& target)
{
    QByteArray path = target;
    if (!path.startsWith('/')) {
        const qsizetype scheme = path.indexOf("://");
        if (scheme < 0) return {};
        const qsizetype slash = path.indexOf('/', scheme + 3);
        path = slash < 0 ? QByteArray("/") : path.sliced(slash);
    }
    const qsizetype query = path.indexOf('?');
    if (query >= 0) path.truncate(query);
    const qsizetype fragment = path.indexOf('#');
    if (fragment >= 0) path.truncate(fragment);
    return path;
}

QByteArray response(QByteArrayView status, const QByteArray& contentType, const QByteArray& body, bool withBody,
                    const QByteArray& securityPolicy, const QByteArray& extraFields = {})
{
    QByteArray text = "HTTP/1.1 " + status.toByteArray() + "\r\n";
    text += "Content-Type: " + contentType + "\r\n";
    text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    text += "Content-Security-Policy: " + securityPolicy + "\r\n";
    text += "X-Content-Type-Options: nosniff\r\n";
    text += "Referrer-Policy: no-referrer\r\n";
    text += "Cache-Control: no-cache\r\n";
    text += extraFields;
    text += "Connection: close\r\n\r\n";
    if (withBody) text += body;
    return text;
}

} // namespace

QString WebPlayer::url(const QHostAddress& address, quint16 port)
{
    const QString host =
        address.protocol() == QAbstractSocket::IPv6Protocol ? "[" + address.toString() + "]" : address.toString();
    return "http://" + host + ":" + QString::number(port) + "/";
}

QByteArray WebPlayer::respond(const HttpRequestHead& request, const QHostAddress& address, quint16 port) const
{
    const QByteArray policy = _securityPolicy(address, port);
    const bool head = request.method() == "HEAD";
    if (request.method() != "GET" && !head) {
        return response("405 Method Not Allowed", "text/plain; charset=utf-8", "Only GET and HEAD are answered here.\n",
                        true, policy, "Allow: GET, HEAD\r\n");
    }
    QByteArray name = targetPath(request.target());
    if (name.startsWith('/')) name.remove(0, 1);
    if (name.isEmpty()) name = "index.html";
    if (isPageFileName(name)) {
        QFile file(QString::fromLatin1(kResourceFolder) + QString::fromLatin1(name));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray type = _contentType(QString::fromLatin1(name));
            const QByteArray plain = file.readAll();
            // Pictures other than SVG are packed already.
            const bool text = type.startsWith("text/") || type.startsWith("application/") || type.contains("+xml");
            if (text && HttpCompression::acceptsGzip(request)) {
                const QByteArray& packed = _packed(name, plain);
                if (!packed.isEmpty())
                    return response("200 OK", type, packed, !head, policy,
                                    "Content-Encoding: gzip\r\nVary: Accept-Encoding\r\n");
            }
            return response("200 OK", type, plain, !head, policy, text ? "Vary: Accept-Encoding\r\n" : "");
        }
    }
    return response("404 Not Found", "text/plain; charset=utf-8", "Not found. The web player is at /.\n", !head,
                    policy);
}

const QByteArray& WebPlayer::_packed(const QByteArray& name, const QByteArray& plain) const
{
    auto found = _packedFiles.find(name);
    if (found == _packedFiles.end())
        found = _packedFiles.insert(name, HttpCompression::gzip(plain, HttpCompression::kSmallest));
    return *found;
}

QByteArray WebPlayer::_contentType(const QString& name)
{
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".webp", "image/webp"},
    };
    for (const auto& [extension, type] : types) {
        if (name.endsWith(QLatin1String(extension))) return type;
    }
    return "application/octet-stream";
}

QByteArray WebPlayer::_securityPolicy(const QHostAddress& address, quint16 port)
{
    // The page talks only to this server: its own files, the room protocol on this port and the
    // videos on the proxy's port of the same address (that port changes with every start).
    const QByteArray host = QUrl(url(address, port)).host(QUrl::FullyEncoded).toLatin1();
    const QByteArray hostPart = address.protocol() == QAbstractSocket::IPv6Protocol ? "[" + host + "]" : host;
    return "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; media-src 'self' http://"
           + hostPart + ":*; connect-src 'self' ws://" + hostPart + ":" + QByteArray::number(port)
           + "; manifest-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

} // namespace lumora
