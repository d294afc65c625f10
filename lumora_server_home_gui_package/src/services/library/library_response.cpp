/*
 * Builds the library routes' responses: `make` adds the security policy and `no-store` caching to
 * a bare status, and `text` and `json` put their bodies on top of it.
 */
#include "services/library/library_response.hpp"

namespace lumora {

HttpResponse LibraryResponse::make(QByteArrayView status)
{
    HttpResponse response(status);
    response.addSecurityFields(kSecurityPolicy).addField("Cache-Control", "no-store");
    return response;
}

HttpResponse LibraryResponse::text(QByteArrayView status, const QByteArray& text)
{
    // Plain text always ends in a newline, so "Not found." goes out as "Not found.\n".
    return make(status).setBody("text/plain; charset=utf-8", text.endsWith('\n') ? text : text + '\n');
}

HttpResponse LibraryResponse::json(const QByteArray& plain, const QByteArray& packed)
{
    HttpResponse response = make("200 OK");
    // Vary is set whether or not the body is packed, because one target answers both ways.
    response.addField("Vary", "Accept-Encoding");
    if (packed.isEmpty()) return response.setBody("application/json", plain);
    response.addField("Content-Encoding", "gzip");
    return response.setBody("application/json", packed);
}

} // namespace lumora
