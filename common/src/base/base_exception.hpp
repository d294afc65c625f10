#pragma once

#include <stdexcept>
#include <string>

namespace lumora {

// An application error. Its text form (and what()) is "App Exception\n" followed by the message.
class BaseException : public std::exception {
public:
    explicit BaseException(std::string message);

    const std::string& message() const { return _message; }
    virtual std::string toString() const;
    const char* what() const noexcept override { return _text.c_str(); }

protected:
    BaseException(std::string message, std::string text);

private:
    std::string _message;
    std::string _text;
};

} // namespace lumora
