#include "http_client.hpp"

#include <boost/asio/write.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

namespace lumora::proxy::test {
namespace net = boost::asio;
namespace http = boost::beast::http;

// `_socket` is built on `_context`, which the class declares first. The connect call without an
// error code throws on failure.
HttpClient::HttpClient(unsigned short port) : _socket(_context)
{
    _socket.connect({net::ip::make_address("127.0.0.1"), port});
}

HttpResponse HttpClient::request(const std::string& method, const std::string& target,
                                 const std::vector<std::pair<std::string, std::string>>& headers)
{
    std::string raw = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : headers) raw += name + ": " + value + "\r\n";
    raw += "\r\n";
    // A HEAD reply carries a Content-Length but no body, so the reader must be told not to wait
    // for one.
    return exchange(raw, method == "HEAD");
}

HttpResponse HttpClient::exchange(const std::string& raw, bool head)
{
    send(raw);
    return read(head);
}

void HttpClient::send(const std::string& raw)
{
    net::write(_socket, net::buffer(raw));
}

HttpResponse HttpClient::read(bool head)
{
    http::response_parser<http::string_body> parser;
    // Raised to 2^32 bytes so that large bodies are read whole.
    parser.body_limit(std::uint64_t{1} << 32);
    // With skip set, the parser expects no body. The next pipelined reply is then not taken as
    // this one's body.
    parser.skip(head);
    http::read(_socket, _buffer, parser);
    auto message = parser.release();
    HttpResponse response;
    response.status = message.result_int();
    // If a header name is repeated with the same spelling, the later value replaces the earlier
    // one in the map.
    for (const auto& field : message) response.headers[std::string(field.name_string())] = field.value();
    response.body = std::move(message.body());
    // Set when the reply ends the connection, for example an HTTP/1.0 reply or one carrying
    // "Connection: close".
    response.closed = !message.keep_alive();
    return response;
}

HttpResponse get(unsigned short port, const std::string& target,
                 const std::vector<std::pair<std::string, std::string>>& headers)
{
    HttpClient client(port);
    return client.request("GET", target, headers);
}

} // namespace lumora::proxy::test
