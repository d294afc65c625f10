#include "services/web_player/web_player.hpp"

#include <QFile>
#include <QTcpSocket>
#include <QUrl>

#include "web_port/http_compression.hpp"
#include "web_port/http_request_head.hpp"
#include "web_port/http_response.hpp"
#include "web_port/request_target.hpp"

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

// The page itself is never stored: a browser then does not keep it in its back-forward cache
// once left, where it would hold its connections (the library's event stream, the room, a
// stream with its FFmpeg) open for nothing. A browser opens only six connections to one server,
// and a few left pages holding theirs would leave none for the next page's requests.
HttpResponse pageResponse(HttpResponse response, const QByteArray& securityPolicy, bool document = false)
{
    response.addSecurityFields(securityPolicy).addField("Cache-Control", document ? "no-store" : "no-cache");
    return response;
}

} // namespace

QString WebPlayer::url(const QHostAddress& address, quint16 port)
{
    const QString host =
        address.protocol() == QAbstractSocket::IPv6Protocol ? "[" + address.toString() + "]" : address.toString();
    return "http://" + host + ":" + QString::number(port) + "/";
}

void WebPlayer::answer(QTcpSocket* socket, const HttpRequestHead& head)
{
    _respond(head, socket->localAddress(), socket->localPort()).send(socket, head.method() != "HEAD");
}

HttpResponse WebPlayer::_respond(const HttpRequestHead& request, const QHostAddress& address, quint16 port) const
{
    const QByteArray policy = _securityPolicy(address, port);
    if (request.method() != "GET" && request.method() != "HEAD")
        return pageResponse(HttpResponse::onlyGetAndHead(), policy);
    const auto target = RequestTarget::parse(request.target());
    QByteArray name = target ? target->path() : QByteArray();
    if (name.startsWith('/')) name.remove(0, 1);
    if (name.isEmpty()) name = "index.html";
    if (isPageFileName(name)) {
        QFile file(QString::fromLatin1(kResourceFolder) + QString::fromLatin1(name));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray type = _contentType(QString::fromLatin1(name));
            const bool document = name == "index.html";
            const QByteArray plain = file.readAll();
            // Pictures other than SVG are packed already.
            const bool text = type.startsWith("text/") || type.startsWith("application/") || type.contains("+xml");
            if (text && HttpCompression::acceptsGzip(request)) {
                const QByteArray& packed = _packed(name, plain);
                if (!packed.isEmpty())
                    return pageResponse(HttpResponse("200 OK").setBody(type, packed), policy, document)
                        .addField("Content-Encoding", "gzip")
                        .addField("Vary", "Accept-Encoding");
            }
            HttpResponse found = pageResponse(HttpResponse("200 OK").setBody(type, plain), policy, document);
            if (text) found.addField("Vary", "Accept-Encoding");
            return found;
        }
    }
    return pageResponse(HttpResponse::text("404 Not Found", "Not found. The web player is at /."), policy);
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
