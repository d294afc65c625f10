#pragma once

#include "proxy_service.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace lumora::proxy {

// Accepts connections on every interface of a port and starts a Connection for each, on its own
// strand of the shared io_context.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(boost::asio::io_context& context, const ProxyService& service);

  // Opens the port (a number or a service name, as given on the command line). On failure the
  // text says why, in the form "listen tcp :8080: bind: address already in use".
  std::string open(const std::string& port);
  void run();

 private:
  void _accept();
  void _onAccept(boost::beast::error_code error, boost::asio::ip::tcp::socket socket);

  boost::asio::io_context& _context;
  const ProxyService& _service;
  boost::asio::ip::tcp::acceptor _acceptor;
  boost::asio::steady_timer _retry;
  std::chrono::milliseconds _retryDelay{0};
};

}  // namespace lumora::proxy
