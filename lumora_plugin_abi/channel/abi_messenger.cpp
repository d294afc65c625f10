/*
 * Adapts BinaryMessenger to the host's C function table. Each C++ callback is moved to the heap
 * and passed as user data together with a matching release function, so the host decides when it
 * is destroyed. Static noexcept trampolines turn the host's callbacks back into C++ calls. Any
 * host result other than LUMORA_PLUGIN_OK becomes a std::runtime_error through check.
 */
#include "channel/abi_messenger.hpp"

#include <stdexcept>
#include <string>

namespace lumora {

namespace {

// The user data of an installed handler: what handleMessage needs to call the handler and send its
// reply.
struct HandlerData {
    const LumoraHostApi* host;
    LumoraMessenger* messenger;
    BinaryMessageHandler handler;
};

// Passed to the host as the release function for the matching user data.
template <class T>
void release(void* data)
{
    delete static_cast<T*>(data);
}

// No exception may leave a function the host calls.
void handleMessage(const std::uint8_t* message, std::size_t size, LumoraReplyId reply, void* userData) noexcept
{
    try {
        const auto& data = *static_cast<const HandlerData*>(userData);
        data.handler({message, size},
                     [host = data.host, messenger = data.messenger, reply](std::span<const std::uint8_t> bytes) {
                         host->send_reply(messenger, reply, bytes.data(), bytes.size());
                     });
    } catch (...) {
    }
}

// userData is the BinaryReply allocated by send.
void deliverReply(const std::uint8_t* reply, std::size_t size, void* userData) noexcept
{
    try {
        (*static_cast<const BinaryReply*>(userData))({reply, size});
    } catch (...) {
    }
}

void check(int result, const std::string& what)
{
    if (result != LUMORA_PLUGIN_OK) throw std::runtime_error(what + " failed with result " + std::to_string(result));
}

} // namespace

AbiMessenger::AbiMessenger(const LumoraHostApi& host, LumoraMessenger* messenger) : _host(host), _messenger(messenger)
{
    // A null messenger is refused at construction.
    if (!messenger) throw std::runtime_error("The host gave no messenger");
}

void AbiMessenger::send(const std::string& channel, std::span<const std::uint8_t> message, BinaryReply onReply)
{
    // When no reply is wanted, the host gets no callback, no data and no release function.
    if (!onReply) {
        check(_host.send(_messenger, channel.c_str(), message.data(), message.size(), nullptr, nullptr, nullptr),
              "Sending on " + channel);
        return;
    }
    // The host owns the data from here on, whatever the call's result.
    auto* data = new BinaryReply(std::move(onReply));
    // The message's channel name and bytes are passed as pointers that are valid only for the
    // duration of this call.
    check(_host.send(_messenger, channel.c_str(), message.data(), message.size(), deliverReply, data,
                     release<BinaryReply>),
          "Sending on " + channel);
}

void AbiMessenger::setMessageHandler(const std::string& channel, BinaryMessageHandler handler)
{
    if (!handler) {
        check(_host.set_message_handler(_messenger, channel.c_str(), nullptr, nullptr, nullptr),
              "Removing the handler of " + channel);
        return;
    }
    // The stored host pointer is the address of the table this object refers to.
    auto* data = new HandlerData{&_host, _messenger, std::move(handler)};
    check(_host.set_message_handler(_messenger, channel.c_str(), handleMessage, data, release<HandlerData>),
          "Installing the handler of " + channel);
}

} // namespace lumora
