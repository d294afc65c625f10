/*
 * Implements the host side of the plug-in channel: a map from channel name to handler, plus the C
 * function table through which plug-ins install handlers, send messages and answer them. A plug-in
 * handler receives each message with a numeric reply id, and the host keeps the reply callback
 * under that id in _pendingReplies until abiSendReply delivers the answer and removes it. User
 * data a plug-in passes in is wrapped at once in a shared PluginData, and each C entry point turns
 * any exception into an error code.
 */
#include "runtime/host_messenger.hpp"

#include <exception>
#include <utility>

#include "runtime/host_plugin_registrar.hpp"
#include "utils/logger.hpp"

namespace lumora {

namespace {

// A plug-in's user data, released exactly once when the host lets go of it.
class PluginData {
public:
    // Non-copyable and held only through shared_ptr, so the release function runs once, when the
    // last lambda capturing it is destroyed; a null release means there is nothing to free.
    PluginData(void* data, LumoraReleaseFunction release) : _data(data), _release(release) {}
    PluginData(const PluginData&) = delete;
    PluginData& operator=(const PluginData&) = delete;
    ~PluginData()
    {
        if (_release) _release(_data);
    }
    void* get() const { return _data; }

private:
    void* _data;
    LumoraReleaseFunction _release;
};

// Takes over a plug-in's user data; if even that fails, releases it at once.
std::shared_ptr<PluginData> adopt(void* userData, LumoraReleaseFunction release)
{
    try {
        return std::make_shared<PluginData>(userData, release);
    } catch (...) {
        // If allocation throws, the data is released here rather than lost, and the exception goes
        // on to guarded, which logs it and returns the failure code.
        if (release) release(userData);
        throw;
    }
}

// The body of a function the plug-in calls: no exception may go back across the C boundary.
template <class Body>
int guarded(const char* failure, Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        logger.e(failure, std::current_exception());
        return static_cast<int>(LUMORA_PLUGIN_ERROR_FAILED);
    }
}

LumoraMessenger* abiRegistrarMessenger(LumoraPluginRegistrar* registrar) noexcept
{
    // A null registrar yields a null messenger rather than an error code.
    return registrar ? HostPluginRegistrar::fromHandle(registrar).messenger().handle() : nullptr;
}

} // namespace

HostMessenger::~HostMessenger()
{
    // Handlers and replies may hold plug-in data whose release calls back into plug-in code; drop
    // them while this messenger is still whole.
    _pendingReplies.clear();
    _handlers.clear();
}

void HostMessenger::send(const std::string& channel, std::span<const std::uint8_t> message, BinaryReply onReply)
{
    // An empty callback becomes a no-op so every handler can answer unconditionally.
    if (!onReply) onReply = [](std::span<const std::uint8_t>) {};
    const auto found = _handlers.find(channel);
    if (found == _handlers.end()) {
        // A channel with no handler is answered at once with an empty message.
        onReply({});
        return;
    }
    const auto handler = found->second;
    (*handler)(message, std::move(onReply));
}

void HostMessenger::setMessageHandler(const std::string& channel, BinaryMessageHandler handler)
{
    if (handler) {
        _handlers[channel] = std::make_shared<const BinaryMessageHandler>(std::move(handler));
    } else {
        _handlers.erase(channel);
    }
}

const LumoraHostApi& HostMessenger::api()
{
    // A function-local static: built once, and every plug-in receives the same address for the
    // life of the process.
    static const LumoraHostApi table{
        .abi_version = LUMORA_PLUGIN_ABI_VERSION,
        .size = sizeof(LumoraHostApi),
        .registrar_messenger = abiRegistrarMessenger,
        .set_message_handler = abiSetMessageHandler,
        .send_reply = abiSendReply,
        .send = abiSend,
    };
    return table;
}

int HostMessenger::abiSetMessageHandler(LumoraMessenger* messenger, const char* channel, LumoraMessageHandler handler,
                                        void* userData, LumoraReleaseFunction release) noexcept
{
    return guarded("Cannot install a plug-in's message handler", [&] {
        // Adopted before the argument checks, so ownership of the user data always passes to the
        // host: it is released when the call fails, when a null handler removes the channel, or
        // when the installed lambda is dropped.
        auto data = adopt(userData, release);
        if (!messenger || !channel) return LUMORA_PLUGIN_ERROR_INVALID_ARGUMENT;
        auto& self = fromHandle(messenger);
        if (!handler) {
            self.setMessageHandler(channel, nullptr);
            return LUMORA_PLUGIN_OK;
        }
        self.setMessageHandler(channel,
                               [&self, handler, data](std::span<const std::uint8_t> message, BinaryReply reply) {
                                   // The reply is stored before the plug-in handler runs, so the
                                   // plug-in may answer from inside the handler. Ids start at 1
                                   // and grow by one per message.
                                   const LumoraReplyId id = self._nextReplyId++;
                                   self._pendingReplies.emplace(id, std::move(reply));
                                   handler(message.data(), message.size(), id, data->get());
                               });
        return LUMORA_PLUGIN_OK;
    });
}

int HostMessenger::abiSendReply(LumoraMessenger* messenger, LumoraReplyId reply, const std::uint8_t* data,
                                std::size_t size) noexcept
{
    return guarded("Delivering a plug-in's reply failed", [&] {
        if (!messenger || (!data && size > 0)) return LUMORA_PLUGIN_ERROR_INVALID_ARGUMENT;
        auto& self = fromHandle(messenger);
        const auto found = self._pendingReplies.find(reply);
        if (found == self._pendingReplies.end()) {
            logger.w("A plug-in answered message " + std::to_string(reply) + ", which is answered already or unknown");
            return LUMORA_PLUGIN_ERROR_UNKNOWN_REPLY;
        }
        // Moved out and erased before it runs, so a second answer with the same id, even one made
        // from inside onReply, gets the unknown-reply code.
        auto onReply = std::move(found->second);
        self._pendingReplies.erase(found);
        onReply({data, size});
        return LUMORA_PLUGIN_OK;
    });
}

int HostMessenger::abiSend(LumoraMessenger* messenger, const char* channel, const std::uint8_t* message,
                           std::size_t size, LumoraReplyHandler onReply, void* userData,
                           LumoraReleaseFunction release) noexcept
{
    return guarded("A plug-in's message failed", [&] {
        auto data = adopt(userData, release);
        if (!messenger || !channel || (!message && size > 0)) return LUMORA_PLUGIN_ERROR_INVALID_ARGUMENT;
        BinaryReply reply;
        // Without onReply no callback captures data, so the user data is released when this call
        // returns.
        if (onReply) {
            reply = [onReply, data](std::span<const std::uint8_t> bytes) {
                onReply(bytes.data(), bytes.size(), data->get());
            };
        }
        // A channel with no handler makes send answer at once with an empty message, which reaches
        // onReply if one was given.
        fromHandle(messenger).send(channel, {message, size}, std::move(reply));
        return LUMORA_PLUGIN_OK;
    });
}

} // namespace lumora
