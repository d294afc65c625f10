/*
 * Implements the two gzip helpers: a check of a request's Accept-Encoding list and one-shot
 * packing with zlib.
 */
#include "web_port/http_compression.hpp"

#include <QList>

#include <zlib.h>

#include "web_port/http_request_head.hpp"

namespace lumora {

bool HttpCompression::acceptsGzip(const HttpRequestHead& request)
{
    for (const QByteArray& coding : request.header("Accept-Encoding").split(',')) {
        const QList<QByteArray> parts = coding.split(';');
        if (parts.first().trimmed().toLower() != "gzip") continue;
        for (const QByteArray& parameter : parts.mid(1)) {
            const QByteArray trimmed = parameter.trimmed().toLower();
            if (trimmed.startsWith("q=") && trimmed.mid(2).toDouble() <= 0) return false;
        }
        return true;
    }
    return false;
}

QByteArray HttpCompression::gzip(const QByteArray& data, int level)
{
    z_stream stream{};
    // 15 + 16: the largest window, with gzip's header and trailer instead of zlib's.
    if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // deflateBound for this stream plus a margin is room for the whole output, so the single
    // deflate(Z_FINISH) call is expected to reach Z_STREAM_END.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const auto written = qsizetype(stream.total_out);
    // deflateEnd runs before the result check so the stream's memory is freed on the failing path
    // too.
    deflateEnd(&stream);
    if (result != Z_STREAM_END) return {};
    out.truncate(written);
    return out;
}

} // namespace lumora
