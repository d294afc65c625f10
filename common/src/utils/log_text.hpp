#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumora {

// Longest text, in bytes, that logSafe() lets into one logged value.
inline constexpr std::size_t kLogTextLimit = 1000;

// A text that came from outside (a client, a file name) as it may appear in the log: control
// characters written out, so a value can neither start a forged line nor move the terminal's
// cursor, and a long value cut short, so one message cannot fill the log.
//  - "\n", "\r", "\t" become the two characters \n, \r, \t; other C0 controls and DEL become \xNN;
//    C1 controls and the Unicode line and paragraph separators become \u0085, \u2028, ...;
//    bytes that are not UTF-8 become \xNN. Everything else, backslashes included, stays as is.
//  - Past `limit` bytes of the written-out text the rest is left off and
//    "… (N more bytes)" follows, N counting the bytes of `text` not shown.
std::string logSafe(std::string_view text, std::size_t limit = kLogTextLimit);

} // namespace lumora
