/*
 * Splits a request target into path and query once, in parse, and keeps the path percent-encoded.
 * Routes then ask whether the path lies under a prefix and what segments, relative path or raw
 * bytes follow it. Decoding happens per segment or per query pair, so an encoded '/' or '&' never
 * splits a piece. Text results are refused when the decoded bytes are not UTF-8.
 */
#include "web_port/request_target.hpp"

#include <QStringDecoder>

namespace lumora {

namespace {

std::optional<QString> decoded(QByteArray encoded, bool plusIsSpace)
{
    // '+' becomes a space before percent-decoding, so "%2B" still decodes to a literal '+'.
    if (plusIsSpace) encoded.replace('+', ' ');
    const QByteArray bytes = QByteArray::fromPercentEncoding(encoded);
    // A stateless decoder that is checked with hasError refuses invalid UTF-8 instead of passing
    // replacement characters on.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError()) return std::nullopt;
    return text;
}

} // namespace

std::optional<RequestTarget> RequestTarget::parse(const QByteArray& target)
{
    RequestTarget parsed;
    QByteArray rest = target;
    // The fragment is cut first, so a '?' inside it is never taken as the start of a query.
    if (const qsizetype fragment = rest.indexOf('#'); fragment >= 0) rest.truncate(fragment);
    if (!rest.startsWith('/')) {
        const qsizetype scheme = rest.indexOf("://");
        if (scheme < 0) return std::nullopt;
        parsed._originForm = false;
        const qsizetype slash = rest.indexOf('/', scheme + 3);
        rest = slash < 0 ? QByteArray("/") : rest.sliced(slash);
    }
    if (const qsizetype mark = rest.indexOf('?'); mark >= 0) {
        parsed._query = rest.sliced(mark + 1);
        rest.truncate(mark);
    }
    parsed._path = std::move(rest);
    return parsed;
}

bool RequestTarget::isUnder(QByteArrayView prefix) const
{
    while (prefix.size() > 1 && prefix.endsWith('/')) prefix.chop(1);
    if (!_path.startsWith(prefix)) return false;
    // After trimming, "/media/" behaves as "/media". "/mediax" starts with "/media", but its byte
    // at 6 is 'x', so it is refused.
    return _path.size() == prefix.size() || _path[prefix.size()] == '/' || prefix == "/";
}

std::optional<QStringList> RequestTarget::segmentsUnder(QByteArrayView prefix) const
{
    if (!isUnder(prefix)) return std::nullopt;
    // "/stream/a/b" under "/stream" leaves "/a/b", and dropping its '/' gives "a/b" and ["a",
    // "b"]. A rest of "/" or "" has no segments.
    const QByteArray rest = _path.sliced(prefix.size());
    QStringList segments;
    if (rest.size() > 1) {
        for (const QByteArray& segment : rest.sliced(1).split('/')) {
            auto text = decoded(segment, false);
            if (!text) return std::nullopt;
            segments << *text;
        }
    }
    return segments;
}

std::optional<QString> RequestTarget::relativePathUnder(QByteArrayView prefix) const
{
    const auto segments = segmentsUnder(prefix);
    // A path equal to the prefix, or the prefix plus "/", has no segments and so no relative path.
    if (!segments || segments->isEmpty()) return std::nullopt;
    for (const QString& segment : *segments) {
        // Checking after decoding also refuses "%2E%2E" and "%2F", not only their plain forms.
        if (segment.isEmpty() || segment == u".." || segment == u"." || segment.contains(u'/')
            || segment.contains(QChar(0)))
            return std::nullopt;
    }
    return segments->join(u'/');
}

std::optional<std::string> RequestTarget::relativeBytesUnder(QByteArrayView prefix) const
{
    // At least one byte must follow the prefix and its slash: "/files" and "/files/" under
    // "/files" give nothing.
    if (!isUnder(prefix) || _path.size() <= prefix.size() + 1) return std::nullopt;
    std::string path;
    for (const QByteArray& encoded : _path.sliced(prefix.size() + 1).split('/')) {
        // Bytes are never decoded as UTF-8, so any file name survives; the refusals match
        // relativePathUnder.
        const QByteArray segment = QByteArray::fromPercentEncoding(encoded);
        if (segment.isEmpty() || segment == ".." || segment == "." || segment.contains('/') || segment.contains('\0'))
            return std::nullopt;
        if (!path.empty()) path += '/';
        path.append(segment.constData(), std::size_t(segment.size()));
    }
    return path;
}

std::optional<QString> RequestTarget::queryValue(const QString& name) const
{
    std::optional<QString> found;
    // Each pair is read and `found` is overwritten, so "a=1&a=2" gives "2". A pair without '='
    // gives an empty value, and a pair that is not UTF-8 is skipped.
    for (const QByteArray& pair : _query.split('&')) {
        if (pair.isEmpty()) continue;
        const qsizetype equals = pair.indexOf('=');
        const auto key = decoded(equals < 0 ? pair : pair.first(equals), true);
        const auto value = decoded(equals < 0 ? QByteArray() : pair.sliced(equals + 1), true);
        if (key && value && *key == name) found = *value;
    }
    return found;
}

} // namespace lumora
