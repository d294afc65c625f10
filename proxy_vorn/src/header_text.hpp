#pragma once

#include <boost/beast/http/fields.hpp>

#include <string>
#include <string_view>

namespace lumora::proxy::header_text {

// "content-type" -> "Content-Type": upper case at the start and after each "-", lower case
// elsewhere; a name holding a character not allowed in a header name stays as it is.
std::string canonicalName(std::string_view name);

// The request's header set as the log shows it: "map[Accept:[*/*] Range:[bytes=0-1]]", names
// canonical and sorted, the values of repeated headers together in arrival order. "Host" is the
// request's target host, not part of the set.
std::string mapText(const boost::beast::http::fields& fields);
// The same, added to the end of `out`.
void appendMapText(std::string& out, const boost::beast::http::fields& fields);

} // namespace lumora::proxy::header_text
