#pragma once

#include <string>

namespace lumora_test {

// The body of a whole HTTP answer: what follows the empty line after the head; "" without one.
std::string bodyOf(const std::string& answer);

// The bytes a gzip body stands for. When it is not one whole gzip stream the test fails and the
// result is "<not gzip>".
std::string gunzip(const std::string& packed);

} // namespace lumora_test
