#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace lumora::proxy {

// A request as read from a connection. Bodies are read (and ignored) to keep the connection.
using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

} // namespace lumora::proxy
