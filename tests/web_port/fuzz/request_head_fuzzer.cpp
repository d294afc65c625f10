// Arbitrary bytes as the head of a request to the WebSocket port or the web port: the parser, the
// URI written to the log, the upgrade decision and what routes read of the target must hold for
// whatever a peer sends.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArrayView>
#include <QHostAddress>

#include "web_port/http_request_head.hpp"
#include "web_port/request_target.hpp"

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

// The log must get one printable ASCII word, whatever the request names.
void checkUri(const QString& uri)
{
    require(!uri.isEmpty());
    for (QChar c : uri) require(c.unicode() > 0x20 && c.unicode() < 0x7f);
}

// A relative path never leaves the folder it is taken under.
void checkTarget(const QByteArray& target)
{
    const auto parsed = lumora::RequestTarget::parse(target);
    if (!parsed) return;
    require(parsed->path().startsWith('/'));
    require(parsed->isUnder("/"));
    for (const QByteArrayView prefix : {QByteArrayView("/media"), QByteArrayView("/files")}) {
        const auto relative = parsed->relativePathUnder(prefix);
        if (!relative) continue;
        require(parsed->isUnder(prefix));
        require(!relative->isEmpty() && !relative->startsWith(u'/') && !relative->endsWith(u'/'));
        require(!relative->contains(QChar(0)));
        for (const QString& segment : relative->split(u'/'))
            require(!segment.isEmpty() && segment != u".." && segment != u".");
    }
    parsed->queryValue(QStringLiteral("start"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView head(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto request = lumora::HttpRequestHead::parse(head);
    if (!request) return 0;

    require(!request->method().isEmpty() && !request->target().isEmpty());
    static const QHostAddress v4(QStringLiteral("192.168.77.1"));
    static const QHostAddress v6(QStringLiteral("fe80::1%1"));
    for (const QHostAddress& local : {v4, v6}) {
        const QString uri = request->uri(local, 41000);
        checkUri(uri);
        if (request->target().startsWith('/')) require(uri.startsWith(QLatin1String("http://")));
    }

    checkTarget(request->target());

    const auto upgrade = request->upgrade();
    if (upgrade != lumora::HttpRequestHead::Upgrade::none) {
        require(request->method() == "GET");
        require(!request->header("host").isEmpty());
    }
    // Field names are matched without regard to case.
    require(request->header("Sec-WebSocket-Key") == request->header("sec-websocket-key"));
    return 0;
}
