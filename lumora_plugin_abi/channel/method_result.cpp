/*
 * Holds the reply of one call, encodes a MethodReply with StandardMethodCodec and sends it at most
 * once. An empty _reply marks a result that has already answered or has been moved from.
 */
#include "channel/method_result.hpp"

#include <utility>

#include "channel/standard_method_codec.hpp"

namespace lumora {

MethodResult::MethodResult(BinaryReply reply) : _reply(std::move(reply)) {}

// A moved-from result is left empty, so it counts as answered and cannot send.
MethodResult::MethodResult(MethodResult&& other) noexcept : _reply(std::exchange(other._reply, nullptr)) {}

MethodResult& MethodResult::operator=(MethodResult&& other) noexcept
{
    // Assigning over a result that has not answered drops its reply without answering it.
    _reply = std::exchange(other._reply, nullptr);
    return *this;
}

bool MethodResult::success(EncodableValue result)
{
    return reply(MethodReply::success(std::move(result)));
}

bool MethodResult::error(std::string code, std::optional<std::string> message, EncodableValue details)
{
    return reply(MethodReply::error(std::move(code), std::move(message), std::move(details)));
}

bool MethodResult::notImplemented()
{
    return reply(MethodReply::notImplemented());
}

bool MethodResult::reply(const MethodReply& reply)
{
    if (answered()) return false;
    const auto bytes = StandardMethodCodec::encodeReply(reply);
    // _reply is emptied before the call, so a reply attempted from inside the callback is refused.
    std::exchange(_reply, nullptr)(bytes);
    return true;
}

} // namespace lumora
