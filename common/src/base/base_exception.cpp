/*
 * Builds application errors. Their text is either the message prefixed with "App Exception" and a
 * newline, or a text given explicitly.
 */
#include "base/base_exception.hpp"

namespace lumora {

BaseException::BaseException(std::string message) : BaseException(message, "App Exception\n" + message) {}

BaseException::BaseException(std::string message, std::string text)
    : _message(std::move(message)), _text(std::move(text))
{
}

std::string BaseException::toString() const
{
    return _text;
}

} // namespace lumora
