/*
 * Splits a request target into its path and query, checks that the path lies under the prefix, and
 * decodes each path segment and each query name and value from percent-encoding as UTF-8. A bad
 * segment refuses the whole target, but a bad query pair is only skipped. A later pair with the
 * same name replaces an earlier one.
 */
#include "services/media_stream/route_target.hpp"

#include <QStringDecoder>

namespace lumora {

namespace {

std::optional<QString> decoded(QByteArray encoded, bool plusIsSpace)
{
    // Only the query turns '+' into a space, and it does so before percent-decoding, so "%2B"
    // still gives a '+'.
    if (plusIsSpace) encoded.replace('+', ' ');
    const QByteArray bytes = QByteArray::fromPercentEncoding(encoded);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError()) return std::nullopt;
    return text;
}

} // namespace

std::optional<RouteTarget> RouteTarget::parse(const QByteArray& target, const QByteArray& prefix)
{
    QByteArray path = target;
    QByteArray query;
    // The fragment is cut first, so a '?' after '#' never starts a query.
    if (const qsizetype fragment = path.indexOf('#'); fragment >= 0) path.truncate(fragment);
    if (const qsizetype mark = path.indexOf('?'); mark >= 0) {
        query = path.sliced(mark + 1);
        path.truncate(mark);
    }
    if (!path.startsWith(prefix)) return std::nullopt;
    path.remove(0, prefix.size());
    // After the prefix only the end or '/' may follow: "/streamer" under "/stream" leaves "er" and
    // is refused.
    if (!path.isEmpty() && !path.startsWith('/')) return std::nullopt;

    RouteTarget parsed;
    // "/" alone gives no segments, and "/a//b" gives an empty middle segment.
    if (path.size() > 1) {
        for (const QByteArray& segment : path.sliced(1).split('/')) {
            auto text = decoded(segment, false);
            if (!text) return std::nullopt;
            parsed._segments << *text;
        }
    }
    for (const QByteArray& pair : query.split('&')) {
        if (pair.isEmpty()) continue;
        const qsizetype equals = pair.indexOf('=');
        const auto name = decoded(equals < 0 ? pair : pair.first(equals), true);
        // A name without '=' gets an empty value.
        const auto value = decoded(equals < 0 ? QByteArray() : pair.sliced(equals + 1), true);
        if (name && value) parsed._query[*name] = *value;
    }
    return parsed;
}

std::optional<QString> RouteTarget::query(const QString& name) const
{
    const auto found = _query.find(name);
    if (found == _query.end()) return std::nullopt;
    return found->second;
}

} // namespace lumora
