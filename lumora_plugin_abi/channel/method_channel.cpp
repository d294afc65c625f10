/*
 * Carries method calls over byte messages. setMethodCallHandler wraps the user's handler in a
 * message handler that decodes each call and answers it through a reply shared so that it is sent
 * only once. invokeMethod encodes the call and, when a callback is given, decodes the answer
 * before passing it on. Errors in decoding or in the handler are turned into error replies, so
 * each call that arrives gets an answer.
 */
#include "channel/method_channel.hpp"

#include <exception>
#include <memory>
#include <utility>

#include "channel/codec_error.hpp"
#include "channel/standard_method_codec.hpp"

namespace lumora {

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : _messenger(messenger), _name(std::move(name))
{
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler)
{
    if (!handler) {
        _messenger.setMessageHandler(_name, nullptr);
        return;
    }
    _messenger.setMessageHandler(
        _name, [handler = std::move(handler)](std::span<const std::uint8_t> message, BinaryReply reply) {
            // Shared with the result, so a failing handler can still be answered once.
            auto pending = std::make_shared<BinaryReply>(std::move(reply));
            // Copies share `pending`, and exchange empties it before the call, so every answer
            // after the first does nothing.
            const BinaryReply answerOnce = [pending](std::span<const std::uint8_t> bytes) {
                if (*pending) std::exchange(*pending, nullptr)(bytes);
            };
            // The fallback and the handler's result share answerOnce; if the handler answered
            // before it threw, the fallback's error is dropped.
            MethodResult fallback(answerOnce);
            MethodCall call;
            try {
                call = StandardMethodCodec::decodeMethodCall(message);
            } catch (const CodecError& error) {
                fallback.error("malformed_call", error.what());
                return;
            }
            try {
                // The result is passed by value, so the handler may move it somewhere else and
                // answer later.
                handler(call, MethodResult(answerOnce));
            } catch (const std::exception& error) {
                fallback.error("handler_failed", error.what());
            } catch (...) {
                fallback.error("handler_failed");
            }
        });
}

void MethodChannel::invokeMethod(const std::string& method, EncodableValue arguments,
                                 std::function<void(const MethodReply&)> onReply)
{
    const auto message = StandardMethodCodec::encodeMethodCall({.method = method, .arguments = std::move(arguments)});
    BinaryReply reply;
    // Without onReply, the BinaryReply stays empty and the message is sent with no reply callback.
    if (onReply) {
        reply = [onReply = std::move(onReply)](std::span<const std::uint8_t> bytes) {
            MethodReply decoded;
            try {
                decoded = StandardMethodCodec::decodeReply(bytes);
            } catch (const CodecError& error) {
                // An answer that cannot be decoded still reaches onReply exactly once, as an
                // error.
                decoded = MethodReply::error("malformed_reply", error.what());
            }
            onReply(decoded);
        };
    }
    _messenger.send(_name, message, std::move(reply));
}

} // namespace lumora
