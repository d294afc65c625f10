#pragma once

#include <QByteArray>

namespace lumora {

class HttpRequestHead;

// gzip content coding for the web port's answers: whether a request takes it, and the packing.
class HttpCompression {
public:
    // zlib's levels: quick for answers made per request, smallest for files packed once.
    static constexpr int kQuickest = 1;
    static constexpr int kSmallest = 9;

    // Whether Accept-Encoding names gzip without refusing it ("gzip;q=0").
    static bool acceptsGzip(const HttpRequestHead& request);
    // `data` in gzip's format, as browsers take it with "Content-Encoding: gzip"; empty when
    // packing fails.
    static QByteArray gzip(const QByteArray& data, int level = kQuickest);
};

} // namespace lumora
