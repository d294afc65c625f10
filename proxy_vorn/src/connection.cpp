#include "connection.hpp"

#include "http_date.hpp"
#include "log.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/http/error.hpp>

#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <memory>

namespace lumora::proxy {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr std::uint32_t headerLimit = 64 * 1024;
constexpr std::uint64_t bodyLimit = std::uint64_t{1024} * 1024;
// Bytes written before the connection lets the others on its thread have a turn.
constexpr std::uint64_t turnBudget = std::uint64_t{8} * 1024 * 1024;
constexpr std::size_t sendfileChunk = std::size_t{2} * 1024 * 1024;
// Files and texts up to this size go out with the head: a copy this small costs less than
// sendfile(2) and a second system call.
constexpr std::size_t smallFileLimit = std::size_t{16} * 1024;
// Enough for the head of a usual request; a longer one is read on as any other.
constexpr std::size_t aheadSize = 1024;

std::string_view dateNow()
{
    thread_local std::time_t cachedSecond = -1;
    thread_local std::string text;
    std::time_t now = std::time(nullptr);
    if (now != cachedSecond) {
        text = http_date::format(now);
        cachedSecond = now;
    }
    return text;
}

} // namespace

Connection::Connection(net::ip::tcp::socket&& socket, const ProxyService& service, const Limits& limits)
    : _socket(std::move(socket)), _service(service), _limits(limits), _timer(_socket.get_executor())
{
}

void Connection::start()
{
    beast::error_code ignored;
    _socket.set_option(net::ip::tcp::no_delay(true), ignored);
    _socket.native_non_blocking(true, ignored);
    net::dispatch(_socket.get_executor(), [self = shared_from_this()] {
        self->_setDeadline(Clock::now() + self->_limits.head);
        self->_awaitRequest();
    });
}

void Connection::_setDeadline(Clock::time_point deadline)
{
    _deadline = deadline;
    if (_timerSet && _timer.expiry() <= deadline) return;
    _armTimer();
}

// The pending wait holds the connection weakly: a connection nobody else holds is over.
// The timer is set no later than the shortest limit from now: every deadline set until it
// fires lies later, so a busy connection never sets it again between requests (setting it
// cancels the wait, which costs a handler and a poll).
void Connection::_armTimer()
{
    if (!_socket.is_open()) return;
    const auto shortest = std::min({_limits.head, _limits.idle, _limits.send});
    _timer.expires_at(std::min(_deadline, Clock::now() + shortest));
    _timerSet = true;
    _timer.async_wait([weak = weak_from_this(), arming = ++_arming](beast::error_code error) {
        if (error) return;
        if (auto self = weak.lock()) self->_onTimer(arming);
    });
}

void Connection::_onTimer(unsigned arming)
{
    if (arming != _arming) return; // set again after this expiry was already under way
    _timerSet = false;
    if (!_socket.is_open()) return;
    if (Clock::now() >= _deadline) return _close();
    if (_idle && _ahead && !_dropAhead) {
        // The pending read ends as cancelled (having taken no byte) and becomes a bare wait.
        _dropAhead = true;
        beast::error_code ignored;
        _socket.cancel(ignored);
    }
    _armTimer();
}

// An idle connection holds no buffer: it waits for bytes before the read allocates one.
void Connection::_awaitRequest()
{
    // A request the client sent ahead is read in a handler of its own: reading it here would
    // nest one call deeper per request, and a client that sends thousands at once and reads
    // nothing would exhaust the stack. It also lets the thread's other connections have a turn.
    if (_buffer.size() > 0) {
        net::post(_socket.get_executor(), beast::bind_front_handler(&Connection::_readRequest, shared_from_this()));
        return;
    }
    _buffer.shrink_to_fit();
    if (_ahead) {
        _socket.async_receive(net::buffer(_ahead.get(), aheadSize),
                              [self = shared_from_this()](beast::error_code error, std::size_t received) {
                                  self->_onAhead(error, received);
                              });
        return;
    }
    _socket.async_wait(net::socket_base::wait_read, [self = shared_from_this()](beast::error_code error) {
        if (error) return self->_close();
        self->_wake();
        self->_readRequest();
    });
}

void Connection::_onAhead(beast::error_code error, std::size_t received)
{
    if (error == net::error::operation_aborted && _dropAhead && _socket.is_open()) {
        _dropAhead = false;
        _ahead.reset();
        return _awaitRequest();
    }
    _dropAhead = false;
    if (error) return _close(); // an end of stream too: the client went away between requests
    _wake();
    _newParser();
    beast::error_code parseError;
    const std::size_t used = _parse(net::buffer(_ahead.get(), received), parseError);
    if (used < received) {
        _buffer.commit(
            net::buffer_copy(_buffer.prepare(received - used), net::buffer(_ahead.get() + used, received - used)));
    }
    if (parseError != http::error::need_more) return _onRead(parseError);
    _receive();
}

// The first bytes of a request ended the wait between requests: the head's limit runs now.
void Connection::_wake()
{
    if (!_idle) return;
    _idle = false;
    _setDeadline(Clock::now() + _limits.head);
}

void Connection::_newParser()
{
    _parser = std::make_unique<http::request_parser<http::string_body>>();
    _parser->header_limit(headerLimit);
    _parser->body_limit(bodyLimit);
    _parser->eager(true);
}

void Connection::_readRequest()
{
    _newParser();
    if (_buffer.size() > 0) {
        beast::error_code error;
        _buffer.consume(_parse(_buffer.data(), error));
        if (error != http::error::need_more) return _onRead(error);
    }
    _receive();
}

std::size_t Connection::_parse(net::const_buffer input, beast::error_code& error)
{
    std::size_t used = 0;
    while (true) {
        const std::size_t step = _parser->put(input + used, error);
        used += step;
        if (error || _parser->is_done()) return used;
        if (step == 0) {
            error = http::error::need_more;
            return used;
        }
    }
}

// Reads with plain recv(2) on the non-blocking socket and parses at once, waiting only when the
// socket has nothing. A request that arrives whole, the usual case, is parsed straight from a
// buffer of the thread: the connection keeps bytes only of a request not yet whole, or of the
// next one when the client sends ahead.
void Connection::_receive()
{
    // Not on the stack: the calls that answer the request go on from here, and with 64 KiB of
    // stack between them and the event loop they would touch pages no other path does. Only
    // the pages recv(2) writes become resident.
    thread_local const std::unique_ptr<char[]> inputSpace = std::make_unique_for_overwrite<char[]>(headerLimit);
    char* const input = inputSpace.get();
    const int socket = _socket.native_handle();
    beast::error_code error;
    while (true) {
        const bool fresh = _buffer.size() == 0;
        net::mutable_buffer space =
            fresh ? net::buffer(input, headerLimit)
                  : _buffer.prepare(std::clamp<std::size_t>(_buffer.capacity() - _buffer.size(), 512, 65536));
        const ssize_t received = ::recv(socket, space.data(), space.size(), 0);
        if (received < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                _socket.async_wait(net::socket_base::wait_read, [self = shared_from_this()](beast::error_code error) {
                    if (error) return self->_close();
                    self->_receive();
                });
                return;
            }
            return _close();
        }
        if (received == 0) {
            if (!_parser->got_some()) return _close(); // the client went away between requests
            _parser->put_eof(error);
            return _onRead(error);
        }
        const auto count = static_cast<std::size_t>(received);
        if (fresh) {
            const std::size_t used = _parse(net::buffer(input, count), error);
            if (used < count) {
                _buffer.commit(
                    net::buffer_copy(_buffer.prepare(count - used), net::buffer(input + used, count - used)));
            }
        } else {
            _buffer.commit(count);
            _buffer.consume(_parse(_buffer.data(), error));
        }
        if (error != http::error::need_more) return _onRead(error);
    }
}

void Connection::_onRead(beast::error_code error)
{
    if (error) {
        if (error == http::error::header_limit) {
            return _send(ProxyService::unreadable(431), false, false);
        }
        if (error == http::error::body_limit) {
            return _send(ProxyService::unreadable(413), false, false);
        }
        if (error.category() == http::make_error_code(http::error::bad_target).category()
            && error != http::error::end_of_stream && error != http::error::partial_message) {
            return _send(ProxyService::unreadable(400), false, false);
        }
        return _close(); // the client went away
    }
    HttpRequest request = _parser->release();
    _parser.reset();
    _setDeadline(Clock::now() + _limits.send);
    Reply reply = _service.respond(request);
    if (Log::flushWanted()) net::post(_socket.get_executor(), &Log::flushHeld);
    bool keepAlive = request.keep_alive() && !reply.closeConnection;
    if (keepAlive && request.version() < 11) reply.set("Connection", "keep-alive");
    _send(std::move(reply), keepAlive, request.method() == http::verb::head);
}

void Connection::_send(Reply reply, bool keepAlive, bool headOnly)
{
    if (!keepAlive) reply.set("Connection", "close");
    if (headOnly) reply.pieces.clear();
    _reply = std::move(reply);
    _piece = 0;
    _pieceSent = 0;
    _keepAlive = keepAlive;

    // The head goes out from a buffer of the thread, with a small file's bytes after it: one
    // sendmsg(2) for the whole reply. Only what the socket does not take at once is kept.
    thread_local std::string head;
    thread_local const std::unique_ptr<char[]> smallFile(new char[smallFileLimit]);
    head.clear();
    _reply.appendHead(head, {{"Date", dateNow()}});
    std::size_t folded = 0;
    while (folded < _reply.pieces.size() && !_reply.pieces[folded].fromFile
           && head.size() + _reply.pieces[folded].text.size() <= smallFileLimit) {
        head += _reply.pieces[folded++].text;
    }
    _reply.pieces.erase(_reply.pieces.begin(), _reply.pieces.begin() + static_cast<std::ptrdiff_t>(folded));
    std::size_t bodySize = 0;
    if (_reply.pieces.size() == 1 && _reply.pieces.front().fromFile && _reply.pieces.front().length <= smallFileLimit) {
        const Reply::Piece& piece = _reply.pieces.front();
        const ssize_t read =
            ::pread(_reply.file.get(), smallFile.get(), piece.length, static_cast<off_t>(piece.offset));
        // A file that changed under us is left to sendfile(2), which finds out how.
        if (read == static_cast<ssize_t>(piece.length)) {
            bodySize = piece.length;
            _reply.pieces.clear();
        }
    }
    std::array<iovec, 2> parts{{{head.data(), head.size()}, {smallFile.get(), bodySize}}};
    msghdr message{};
    message.msg_iov = parts.data();
    message.msg_iovlen = bodySize == 0 ? 1 : 2;
    const int flags = MSG_NOSIGNAL | (_reply.pieces.empty() ? 0 : MSG_MORE);
    ssize_t sent;
    do {
        sent = ::sendmsg(_socket.native_handle(), &message, flags);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return _close();
    const auto done = static_cast<std::size_t>(std::max<ssize_t>(sent, 0));
    const std::string_view body(smallFile.get(), bodySize);
    if (done < head.size() + bodySize) {
        std::string rest =
            done < head.size() ? head.substr(done) + std::string(body) : std::string(body.substr(done - head.size()));
        _reply.pieces.insert(_reply.pieces.begin(), Reply::Piece{std::move(rest)});
    }
    if (head.capacity() > std::size_t{64} * 1024) head = {}; // a folder listing's page does not stay
    _pump();
}

void Connection::_pump()
{
    if (!_socket.is_open()) return; // closed by its deadline while a turn was queued
    const int socket = _socket.native_handle();
    std::uint64_t budget = turnBudget;
    while (_piece < _reply.pieces.size()) {
        const Reply::Piece& piece = _reply.pieces[_piece];
        const std::uint64_t total = piece.fromFile ? piece.length : piece.text.size();
        if (_pieceSent == total) {
            ++_piece;
            _pieceSent = 0;
            continue;
        }
        const bool more = _piece + 1 < _reply.pieces.size();
        ssize_t sent;
        if (piece.fromFile) {
            auto offset = static_cast<off_t>(piece.offset + _pieceSent);
            auto count = static_cast<std::size_t>(std::min<std::uint64_t>(total - _pieceSent, sendfileChunk));
            sent = ::sendfile(socket, _reply.file.get(), &offset, count);
            if (sent == 0) return _close(); // the file is shorter than announced
        } else {
            sent = ::send(socket, piece.text.data() + _pieceSent, total - _pieceSent,
                          MSG_NOSIGNAL | (more ? MSG_MORE : 0));
        }
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Whatever went before was progress; from here the client has its send limit to read.
                _setDeadline(Clock::now() + _limits.send);
                _socket.async_wait(net::socket_base::wait_write, [self = shared_from_this()](beast::error_code error) {
                    if (error) return self->_close();
                    self->_pump();
                });
                return;
            }
            return _close();
        }
        _pieceSent += static_cast<std::uint64_t>(sent);
        if (static_cast<std::uint64_t>(sent) >= budget) {
            _setDeadline(Clock::now() + _limits.send);
            net::post(_socket.get_executor(), beast::bind_front_handler(&Connection::_pump, shared_from_this()));
            return;
        }
        budget -= static_cast<std::uint64_t>(sent);
    }
    _finish();
}

void Connection::_finish()
{
    _reply = Reply{};
    if (!_keepAlive) {
        beast::error_code ignored;
        _socket.shutdown(net::ip::tcp::socket::shutdown_send, ignored);
        return _close();
    }
    if (_askedBefore && !_ahead) _ahead = std::make_unique_for_overwrite<char[]>(aheadSize);
    _askedBefore = true;
    if (_buffer.size() > 0) {
        _setDeadline(Clock::now() + _limits.head); // the next request has begun already
    } else {
        _idle = true;
        _setDeadline(Clock::now() + _limits.idle);
    }
    _awaitRequest();
}

void Connection::_close()
{
    _reply = Reply{};
    _parser.reset();
    beast::error_code ignored;
    _socket.close(ignored);
    _timer.cancel();
    _timerSet = false;
}

} // namespace lumora::proxy
