#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::proxy::http_date {

// "Sun, 06 Nov 1994 08:49:37 GMT".
std::string format(std::time_t time);

// Whether the date forms can write the time: its year has four digits (0 to 9999).
bool representable(std::time_t time);

// The three date forms HTTP allows (IMF-fixdate, RFC 850, asctime); nothing when malformed.
std::optional<std::time_t> parse(std::string_view text);

} // namespace lumora::proxy::http_date
