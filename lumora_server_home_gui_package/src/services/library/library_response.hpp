#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include "web_port/http_response.hpp"

namespace lumora {

// The answers of the library's routes: nothing in them is a page, and nothing is kept by caches
// (the tree changes under them).
struct LibraryResponse {
    static constexpr const char* kSecurityPolicy =
        "default-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

    // `status` with the library's fields and no body yet.
    static HttpResponse make(QByteArrayView status);
    static HttpResponse text(QByteArrayView status, const QByteArray& text);
    // JSON, `packed` (gzip) when it is not empty.
    static HttpResponse json(const QByteArray& plain, const QByteArray& packed);
};

} // namespace lumora
