#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "lumora/plugin_abi.h"
#include "channel/binary_messenger.hpp"

namespace lumora {

// The host's messenger: one handler per channel name, whether installed by host code or by a
// plug-in through the C function table. Everything runs on the main thread.
class HostMessenger : public BinaryMessenger {
public:
    HostMessenger() = default;
    HostMessenger(const HostMessenger&) = delete;
    HostMessenger& operator=(const HostMessenger&) = delete;
    ~HostMessenger() override;

    void send(const std::string& channel, std::span<const std::uint8_t> message, BinaryReply onReply = {}) override;
    void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) override;
    bool hasHandler(const std::string& channel) const { return _handlers.contains(channel); }

    // The C function table handed to plug-ins, and this messenger as they see it.
    static const LumoraHostApi& api();
    LumoraMessenger* handle() { return reinterpret_cast<LumoraMessenger*>(this); }

private:
    static HostMessenger& fromHandle(LumoraMessenger* messenger)
    {
        return *reinterpret_cast<HostMessenger*>(messenger);
    }
    static int abiSetMessageHandler(LumoraMessenger* messenger, const char* channel, LumoraMessageHandler handler,
                                    void* userData, LumoraReleaseFunction release) noexcept;
    static int abiSendReply(LumoraMessenger* messenger, LumoraReplyId reply, const std::uint8_t* data,
                            std::size_t size) noexcept;
    static int abiSend(LumoraMessenger* messenger, const char* channel, const std::uint8_t* message, std::size_t size,
                       LumoraReplyHandler onReply, void* userData, LumoraReleaseFunction release) noexcept;

    // Shared so that a handler that removes itself while it runs stays alive until it returns.
    std::unordered_map<std::string, std::shared_ptr<const BinaryMessageHandler>> _handlers;
    // Messages received by plug-in handlers and not answered yet, by the id the plug-in answers.
    std::unordered_map<LumoraReplyId, BinaryReply> _pendingReplies;
    LumoraReplyId _nextReplyId = 1;
};

} // namespace lumora
