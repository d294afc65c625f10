/*
 * Checks the bytes HttpResponse writes. The status line comes first, then Content-Type and
 * Content-Length, then the other fields in the order they were added, and Connection: close last.
 * The body follows only when asked for.
 */
#include <gtest/gtest.h>

#include "web_port/http_response.hpp"

using lumora::HttpResponse;

namespace {

TEST(HttpResponse, TypeAndLengthLeadTheFieldsAndConnectionCloseEndsThem)
{
    struct Case {
        const char* name;
        HttpResponse response;
        bool withBody;
        QByteArray expected;
    };
    // text appends a newline, so "Not found." (ten characters) gives a Content-Length of 11; the
    // 405 body likewise counts 37.
    const Case cases[] = {
        {"text", HttpResponse::text("404 Not Found", "Not found.").addField("Cache-Control", "no-cache"), true,
         "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 11\r\n"
         "Cache-Control: no-cache\r\nConnection: close\r\n\r\nNot found.\n"},
        {"HEAD keeps the length, not the body", HttpResponse("200 OK").setBody("application/json", "{}"), false,
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n"},
        {"a stream has no length",
         HttpResponse("200 OK").setContentType("video/mp4").addSecurityFields("default-src 'none'"), true,
         "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Security-Policy: default-src 'none'\r\n"
         "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n"},
        {"no type, no body", HttpResponse("304 Not Modified").addField("ETag", "\"1\""), true,
         "HTTP/1.1 304 Not Modified\r\nETag: \"1\"\r\nConnection: close\r\n\r\n"},
        {"405", HttpResponse::onlyGetAndHead(), true,
         "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 37\r\n"
         "Allow: GET, HEAD\r\nConnection: close\r\n\r\nOnly GET and HEAD are answered here.\n"},
    };
    // withBody false is the HEAD case: the same head, with the body left off.
    for (const auto& c : cases) EXPECT_EQ(c.response.bytes(c.withBody), c.expected) << c.name;
}

} // namespace
