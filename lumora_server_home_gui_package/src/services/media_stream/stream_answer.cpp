/*
 * Adds the shared security and no-store fields to every answer of these routes before HttpResponse
 * sends it; HEAD gets the head alone because the body flag is passed as !headOnly.
 */
#include "services/media_stream/stream_answer.hpp"

namespace lumora {

HttpResponse StreamAnswer::withFields(HttpResponse response)
{
    response.addSecurityFields(kSecurityPolicy).addField("Cache-Control", "no-store");
    return response;
}

void StreamAnswer::send(QTcpSocket* socket, bool headOnly, QByteArrayView status, QByteArrayView contentType,
                        const QByteArray& body)
{
    withFields(HttpResponse(status).setBody(contentType, body)).send(socket, !headOnly);
}

void StreamAnswer::sendText(QTcpSocket* socket, bool headOnly, QByteArrayView status, const QByteArray& text)
{
    withFields(HttpResponse::text(status, text)).send(socket, !headOnly);
}

bool StreamAnswer::refuseMethod(QTcpSocket* socket, const QByteArray& method)
{
    // Any other method is answered with 405, and true tells the caller to stop there.
    if (method == "GET" || method == "HEAD") return false;
    withFields(HttpResponse::onlyGetAndHead()).send(socket);
    return true;
}

} // namespace lumora
