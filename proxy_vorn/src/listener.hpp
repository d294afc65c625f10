#pragma once

#include "connection.hpp"
#include "proxy_service.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace lumora::proxy {

// Accepts connections on every interface of a port and starts a Connection for each. There is
// one io_context per thread; connections are dealt to them in turn and stay on theirs, so a
// connection's handlers never move between threads (no locks, no cross-thread wake-ups).
class Listener : public std::enable_shared_from_this<Listener> {
public:
    // The acceptor runs on the first context.
    Listener(std::vector<boost::asio::io_context*> contexts, const ProxyService& service, Connection::Limits limits);

    // Opens the port (a number or a service name, as given on the command line). On failure the
    // text says why, in the form "listen tcp :8080: bind: address already in use".
    std::string open(const std::string& port);
    void run();

private:
    void _accept();
    void _onAccept(boost::beast::error_code error, boost::asio::ip::tcp::socket socket);

    std::vector<boost::asio::io_context*> _contexts;
    std::size_t _next = 0;
    const ProxyService& _service;
    const Connection::Limits _limits;
    boost::asio::ip::tcp::acceptor _acceptor;
    boost::asio::steady_timer _retry;
    std::chrono::milliseconds _retryDelay{0};
};

} // namespace lumora::proxy
