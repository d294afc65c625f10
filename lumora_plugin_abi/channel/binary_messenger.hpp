#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace lumora {

// Receives the answer to a message. The bytes are valid only during the call; empty bytes mean
// that no handler understood the message.
using BinaryReply = std::function<void(std::span<const std::uint8_t> reply)>;
// Handles one message on a channel and answers it, now or later, through `reply` exactly once.
using BinaryMessageHandler = std::function<void(std::span<const std::uint8_t> message, BinaryReply reply)>;

// Carries byte messages between named channels of the host and its plug-ins.
class BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;

    // A channel without a handler answers with empty bytes. `onReply` may be empty.
    virtual void send(const std::string& channel, std::span<const std::uint8_t> message, BinaryReply onReply = {}) = 0;
    // Replaces the channel's handler; an empty handler removes it.
    virtual void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

} // namespace lumora
