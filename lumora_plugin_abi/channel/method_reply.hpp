#pragma once

#include <optional>
#include <string>

#include "channel/encodable_value.hpp"

namespace lumora {

// The answer to a method call: a result, an error, or the marker that no handler implements the
// method.
struct MethodReply {
    enum class Kind { success, error, notImplemented };

    Kind kind = Kind::notImplemented;
    EncodableValue result;
    std::string errorCode;
    std::optional<std::string> errorMessage;
    EncodableValue errorDetails;

    static MethodReply success(EncodableValue result = {})
    {
        return {.kind = Kind::success, .result = std::move(result)};
    }
    static MethodReply error(std::string code, std::optional<std::string> message = std::nullopt,
                             EncodableValue details = {})
    {
        return {.kind = Kind::error,
                .errorCode = std::move(code),
                .errorMessage = std::move(message),
                .errorDetails = std::move(details)};
    }
    static MethodReply notImplemented() { return {}; }

    bool operator==(const MethodReply&) const = default;
};

} // namespace lumora
