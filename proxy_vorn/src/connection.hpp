#pragma once

#include "proxy_service.hpp"
#include "reply.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <memory>
#include <optional>

namespace lumora::proxy {

// One client connection: reads requests one after the other (keep-alive), answers each through
// the service and writes the reply without blocking: text with send(2), file ranges with
// sendfile(2) straight from the page cache. A client that stops reading only ever holds its own
// connection. Kept alive by the handlers it has pending; all of them run on the one thread of
// its io_context.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(boost::asio::ip::tcp::socket&& socket, const ProxyService& service);

  void start();

 private:
  void _awaitRequest();
  void _readRequest();
  void _onRead(boost::beast::error_code error);
  void _send(Reply reply, bool keepAlive, bool headOnly);
  void _pump();
  void _finish();
  void _close();

  boost::asio::ip::tcp::socket _socket;
  const ProxyService& _service;
  boost::beast::flat_buffer _buffer;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> _parser;
  Reply _reply;
  std::size_t _piece = 0;          // the piece being sent
  std::uint64_t _pieceSent = 0;    // its bytes already sent
  bool _keepAlive = false;
};

}  // namespace lumora::proxy
