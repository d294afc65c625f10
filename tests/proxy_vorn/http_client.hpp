#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lumora::proxy::test {

struct HttpResponse {
    unsigned status = 0;
    std::map<std::string, std::string> headers; // names as sent
    std::string body;
    bool closed = false; // the server closed the connection after it

    std::string header(const std::string& name) const
    {
        auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
    bool has(const std::string& name) const { return headers.contains(name); }
};

// One HTTP/1.1 connection to 127.0.0.1. Requests are written as given (no normalising of the
// target), so tests can send what a hostile client would.
class HttpClient {
public:
    explicit HttpClient(unsigned short port);

    HttpResponse request(const std::string& method, const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& headers = {});
    // Sends raw bytes and reads one response to a request of the given method.
    HttpResponse exchange(const std::string& raw, bool head = false);
    void send(const std::string& raw);
    HttpResponse read(bool head = false);

    boost::asio::ip::tcp::socket& socket() { return _socket; }

private:
    boost::asio::io_context _context;
    boost::asio::ip::tcp::socket _socket;
    boost::beast::flat_buffer _buffer;
};

// A GET on a fresh connection.
HttpResponse get(unsigned short port, const std::string& target,
                 const std::vector<std::pair<std::string, std::string>>& headers = {});

} // namespace lumora::proxy::test
