#include "listener.hpp"

#include "connection.hpp"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/beast/core/bind_handler.hpp>

#include <netdb.h>

#include <cctype>
#include <charconv>
#include <cstring>

namespace lumora::proxy {
namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

namespace {

// The system's text for an error, starting in lower case ("address already in use").
std::string errorText(const beast::error_code& error)
{
    std::string text = std::strerror(error.value());
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

struct PortNumber {
    long number = -1;
    std::string error;
};

// A port as the command line gives it: an optionally signed number, or a service name.
PortNumber parsePort(const std::string& port)
{
    std::string_view digits = port;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    bool numeric =
        !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (port.empty()) return {0, {}};
    if (!numeric) {
        servent entry{};
        servent* found = nullptr;
        char buffer[1024];
        if (::getservbyname_r(port.c_str(), "tcp", &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
            return {ntohs(static_cast<std::uint16_t>(found->s_port)), {}};
        }
        return {-1, "listen tcp: lookup tcp/" + port + ": unknown port"};
    }
    long value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || negative || value > 65535) {
        return {-1, "listen tcp: address " + port + ": invalid port"};
    }
    return {value, {}};
}

} // namespace

Listener::Listener(std::vector<net::io_context*> contexts, const ProxyService& service, Connection::Limits limits)
    : _contexts(std::move(contexts)),
      _service(service),
      _limits(limits),
      _acceptor(*_contexts.front()),
      _retry(*_contexts.front())
{
}

std::string Listener::open(const std::string& port)
{
    PortNumber parsed = parsePort(port);
    if (!parsed.error.empty()) return parsed.error;
    const auto number = static_cast<unsigned short>(parsed.number);

    // Both address families on one socket; IPv4 alone where the system has no IPv6.
    beast::error_code error;
    tcp::endpoint endpoint(net::ip::address_v6::any(), number);
    _acceptor.open(endpoint.protocol(), error);
    if (!error) {
        _acceptor.set_option(net::ip::v6_only(false), error);
    } else {
        endpoint = tcp::endpoint(net::ip::address_v4::any(), number);
        _acceptor.open(endpoint.protocol(), error);
    }
    if (error) return "listen tcp :" + port + ": socket: " + errorText(error);
    _acceptor.set_option(net::socket_base::reuse_address(true), error);
    _acceptor.bind(endpoint, error);
    if (error) return "listen tcp :" + port + ": bind: " + errorText(error);
    _acceptor.listen(net::socket_base::max_listen_connections, error);
    if (error) return "listen tcp :" + port + ": listen: " + errorText(error);
    return {};
}

void Listener::run()
{
    _accept();
}

void Listener::_accept()
{
    net::io_context& context = *_contexts[_next];
    _next = (_next + 1) % _contexts.size();
    _acceptor.async_accept(context, beast::bind_front_handler(&Listener::_onAccept, shared_from_this()));
}

void Listener::_onAccept(beast::error_code error, tcp::socket socket)
{
    if (error) {
        if (error == net::error::operation_aborted) return;
        // Out of file descriptors (EMFILE, ENFILE) or memory: wait a little instead of spinning,
        // then go on. Connections that end, or reach their time limit, give descriptors back, so
        // the wait stays short enough for a waiting client not to notice much.
        _retryDelay = std::min<std::chrono::milliseconds>(
            std::max<std::chrono::milliseconds>(_retryDelay * 2, std::chrono::milliseconds(10)),
            std::chrono::milliseconds(100));
        _retry.expires_after(_retryDelay);
        _retry.async_wait([self = shared_from_this()](beast::error_code) { self->_accept(); });
        return;
    }
    _retryDelay = std::chrono::milliseconds(0);
    std::make_shared<Connection>(std::move(socket), _service, _limits)->start();
    _accept();
}

} // namespace lumora::proxy
