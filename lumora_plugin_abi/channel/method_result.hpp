#pragma once

#include <optional>
#include <string>

#include "channel/binary_messenger.hpp"
#include "channel/method_reply.hpp"

namespace lumora {

// The one answer to a method call. Only the first answer is sent; later ones are refused
// (they return false), so a call is never answered twice.
class MethodResult {
public:
    explicit MethodResult(BinaryReply reply);
    MethodResult(MethodResult&& other) noexcept;
    MethodResult& operator=(MethodResult&& other) noexcept;
    MethodResult(const MethodResult&) = delete;
    MethodResult& operator=(const MethodResult&) = delete;

    bool success(EncodableValue result = {});
    bool error(std::string code, std::optional<std::string> message = std::nullopt, EncodableValue details = {});
    bool notImplemented();
    bool reply(const MethodReply& reply);

    bool answered() const { return !_reply; }

private:
    BinaryReply _reply;
};

} // namespace lumora
