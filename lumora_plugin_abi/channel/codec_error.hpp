#pragma once

#include <stdexcept>

namespace lumora {

// Bytes that are not a well-formed message of the standard codec.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace lumora
