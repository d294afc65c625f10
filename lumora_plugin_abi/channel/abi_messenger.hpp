#pragma once

#include "lumora/plugin_abi.h"
#include "channel/binary_messenger.hpp"

namespace lumora {

// A plug-in's view of the host's messenger, reached through the host's C function table.
// Failures of the host's calls raise std::runtime_error.
class AbiMessenger : public BinaryMessenger {
public:
    AbiMessenger(const LumoraHostApi& host, LumoraMessenger* messenger);

    void send(const std::string& channel, std::span<const std::uint8_t> message, BinaryReply onReply = {}) override;
    void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) override;

private:
    const LumoraHostApi& _host;
    LumoraMessenger* _messenger;
};

} // namespace lumora
