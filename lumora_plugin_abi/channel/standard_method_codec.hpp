#pragma once

#include <cstdint>
#include <span>

#include "channel/method_call.hpp"
#include "channel/method_reply.hpp"

namespace lumora {

// Method calls and their replies as bytes, built from StandardMessageCodec values:
//
//   call:            the method name (a text value), then the arguments (one value; null if none)
//   success reply:   the byte 0, then the result value
//   error reply:     the byte 1, then the code (text), the message (text or null), the details (value)
//   not implemented: no bytes at all
//
// Decoding raises CodecError for anything else, including bytes left over at the end.
class StandardMethodCodec {
public:
    static ByteBuffer encodeMethodCall(const MethodCall& call);
    static MethodCall decodeMethodCall(std::span<const std::uint8_t> bytes);

    static ByteBuffer encodeReply(const MethodReply& reply);
    static MethodReply decodeReply(std::span<const std::uint8_t> bytes);
};

} // namespace lumora
