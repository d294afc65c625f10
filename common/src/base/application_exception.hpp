#pragma once

#include "base/base_exception.hpp"

namespace lumora {

// The error a service's errorParser guard raises; its text form is its message alone.
class ApplicationException : public BaseException {
public:
    explicit ApplicationException(std::string message) : BaseException(message, message) {}
};

} // namespace lumora
