#pragma once

#include "proxy_service.hpp"
#include "reply.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <memory>

namespace lumora::proxy {

// One client connection: reads requests one after the other (keep-alive), answers each through
// the service and writes the reply without blocking: text with send(2), file ranges with
// sendfile(2) straight from the page cache. A client that stops reading only ever holds its own
// connection, and only for a while: each connection has one deadline at a time (see Limits),
// checked by one timer. Kept alive by the handlers it has pending; all of them run on the one
// thread of its io_context.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    // How long a connection may go without progress before it is closed.
    struct Limits {
        // Until a request is read: from the connection's start, or from the first byte of a
        // request that follows another.
        std::chrono::milliseconds head;
        // A kept-alive connection waiting for its next request.
        std::chrono::milliseconds idle;
        // A reply the client takes no byte of.
        std::chrono::milliseconds send;
    };

    Connection(boost::asio::ip::tcp::socket&& socket, const ProxyService& service, const Limits& limits);

    void start();

private:
    using Clock = std::chrono::steady_clock;

    void _setDeadline(Clock::time_point deadline);
    void _armTimer();
    void _onTimer(unsigned arming);
    void _awaitRequest();
    void _onAhead(boost::beast::error_code error, std::size_t received);
    void _wake();
    void _newParser();
    void _readRequest();
    std::size_t _parse(boost::asio::const_buffer input, boost::beast::error_code& error);
    void _receive();
    void _onRead(boost::beast::error_code error);
    void _send(Reply reply, bool keepAlive, bool headOnly);
    void _pump();
    void _finish();
    void _close();

    boost::asio::ip::tcp::socket _socket;
    const ProxyService& _service;
    const Limits& _limits;
    // The deadline moves with every step; the timer follows it lazily: it may fire before the
    // deadline (and is set again then), never after, so that moving the deadline later costs
    // nothing.
    boost::asio::steady_timer _timer;
    Clock::time_point _deadline = Clock::time_point::max();
    unsigned _arming = 0; // counts the timer's settings; a stale expiry is recognised by it
    bool _timerSet = false;
    bool _idle = false; // waiting between requests
    bool _askedBefore = false; // a request was served already
    bool _dropAhead = false; // the read under way is being cancelled to drop its buffer
    boost::beast::flat_buffer _buffer;
    // A connection that asks again and again (from its second request on) has its next request
    // read by the event loop into this buffer as soon as it arrives: waiting for it then costs no
    // system call, where a bare wait for readability has the kernel's interest list changed
    // each time. Dropped once the connection has been idle a while, at the timer's next turn.
    std::unique_ptr<char[]> _ahead;
    // Only while a request is read: an idle connection holds none.
    std::unique_ptr<boost::beast::http::request_parser<boost::beast::http::string_body>> _parser;
    Reply _reply;
    std::size_t _piece = 0; // the piece being sent
    std::uint64_t _pieceSent = 0; // its bytes already sent
    bool _keepAlive = false;
};

} // namespace lumora::proxy
