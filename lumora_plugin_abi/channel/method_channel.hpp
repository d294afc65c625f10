#pragma once

#include <functional>
#include <string>

#include "channel/binary_messenger.hpp"
#include "channel/method_call.hpp"
#include "channel/method_result.hpp"

namespace lumora {

using MethodCallHandler = std::function<void(const MethodCall& call, MethodResult result)>;

// A named channel of method calls over a messenger, encoded with StandardMethodCodec. The channel
// object is a light handle: the installed handler stays with the messenger after it is gone.
class MethodChannel {
public:
    MethodChannel(BinaryMessenger& messenger, std::string name);

    const std::string& name() const { return _name; }

    // Installs the handler of this channel's calls (an empty one removes it). Bytes that are not a
    // method call are answered with the error "malformed_call"; a handler that throws before it
    // answers gets its call answered with the error "handler_failed".
    void setMethodCallHandler(MethodCallHandler handler);

    // Calls a method; `onReply` (may be empty) receives the answer, or the error "malformed_reply"
    // when the answer cannot be decoded.
    void invokeMethod(const std::string& method, EncodableValue arguments = {},
                      std::function<void(const MethodReply&)> onReply = {});

private:
    BinaryMessenger& _messenger;
    std::string _name;
};

} // namespace lumora
