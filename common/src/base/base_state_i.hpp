#pragma once

#include <string>

#include "base/state_status.hpp"

namespace lumora {

// The fields every controller state carries. A concrete state derives from this, keeps the
// defaults (initial, empty message) and offers copyWith({.status = ..., .message = ...}):
// BaseCubit::handleError relies on both.
class BaseStateI {
public:
    StateStatus status() const { return _status; }
    const std::string& message() const { return _message; }

    bool operator==(const BaseStateI&) const = default;

protected:
    BaseStateI() = default;
    BaseStateI(StateStatus status, std::string message) : _status(status), _message(std::move(message)) {}
    // For a derived record's copyWith, on the fresh copy only.
    void setBaseFields(StateStatus status, std::string message)
    {
        _status = status;
        _message = std::move(message);
    }

private:
    StateStatus _status = StateStatus::initial;
    std::string _message;
};

} // namespace lumora
