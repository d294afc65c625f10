#pragma once

#include <string>

#include "channel/encodable_value.hpp"

namespace lumora {

// One call on a method channel: the method's name and its arguments (null when there are none).
struct MethodCall {
    std::string method;
    EncodableValue arguments;

    bool operator==(const MethodCall&) const = default;
};

} // namespace lumora
