/*
 * Turns method calls and replies into byte strings and back by laying StandardMessageCodec values
 * one after another in a single buffer, so float64 alignment counts from the start of the whole
 * message. Each decoder moves one offset through the bytes with decodeAt and ends with expectEnd,
 * so trailing bytes are refused even when every value before them parses.
 */
#include "channel/standard_method_codec.hpp"

#include "channel/codec_error.hpp"
#include "channel/standard_message_codec.hpp"

namespace lumora {

namespace {

constexpr std::uint8_t successEnvelope = 0;
constexpr std::uint8_t errorEnvelope = 1;

// Called last by both decoders: offset is where the final value ended, so any other position means
// the input holds more than the expected values.
void expectEnd(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    if (offset != bytes.size()) throw CodecError("Unexpected bytes after the message");
}

} // namespace

ByteBuffer StandardMethodCodec::encodeMethodCall(const MethodCall& call)
{
    ByteBuffer out;
    // For method "ping" with null arguments this yields 7, 4, 'p', 'i', 'n', 'g', then 0; the size
    // 4 is one byte because it is below 254.
    StandardMessageCodec::encodeInto(out, call.method);
    StandardMessageCodec::encodeInto(out, call.arguments);
    return out;
}

MethodCall StandardMethodCodec::decodeMethodCall(std::span<const std::uint8_t> bytes)
{
    std::size_t offset = 0;
    auto method = StandardMessageCodec::decodeAt(bytes, offset);
    // A null, a number or any other non-text first value is refused before the arguments are read.
    auto* name = std::get_if<std::string>(&method);
    if (!name) throw CodecError("A method call must start with the method name");
    MethodCall call{.method = std::move(*name), .arguments = StandardMessageCodec::decodeAt(bytes, offset)};
    expectEnd(bytes, offset);
    return call;
}

ByteBuffer StandardMethodCodec::encodeReply(const MethodReply& reply)
{
    ByteBuffer out;
    switch (reply.kind) {
    case MethodReply::Kind::success:
        out.push_back(successEnvelope);
        // The envelope byte is already in out, so a float64 result is padded from the message
        // start: bytes 0 and 6, six zero bytes, then the eight value bytes.
        StandardMessageCodec::encodeInto(out, reply.result);
        break;
    case MethodReply::Kind::error:
        out.push_back(errorEnvelope);
        StandardMessageCodec::encodeInto(out, reply.errorCode);
        // An absent message is written as null, which decodeReply turns back into nullopt.
        StandardMessageCodec::encodeInto(out,
                                         reply.errorMessage ? EncodableValue(*reply.errorMessage) : EncodableValue());
        StandardMessageCodec::encodeInto(out, reply.errorDetails);
        break;
    // Nothing is written: an empty buffer is how a reply says not implemented.
    case MethodReply::Kind::notImplemented: break;
    }
    return out;
}

MethodReply StandardMethodCodec::decodeReply(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return MethodReply::notImplemented();
    // Offset 1 skips the envelope byte but still indexes the whole span, so float64 padding lines
    // up with what encodeReply wrote.
    std::size_t offset = 1;
    MethodReply reply;
    if (bytes[0] == successEnvelope) {
        reply = MethodReply::success(StandardMessageCodec::decodeAt(bytes, offset));
    } else if (bytes[0] == errorEnvelope) {
        // All three values are read before any type check, so a truncated error reply raises from
        // decodeAt.
        auto code = StandardMessageCodec::decodeAt(bytes, offset);
        auto message = StandardMessageCodec::decodeAt(bytes, offset);
        auto details = StandardMessageCodec::decodeAt(bytes, offset);
        auto* codeText = std::get_if<std::string>(&code);
        auto* messageText = std::get_if<std::string>(&message);
        // The code must be text and the message text or null; the details may be any value.
        if (!codeText || (!messageText && !message.isNull())) throw CodecError("Malformed error reply");
        reply =
            MethodReply::error(std::move(*codeText),
                               messageText ? std::optional(std::move(*messageText)) : std::nullopt, std::move(details));
    } else {
        throw CodecError("Unknown reply envelope " + std::to_string(bytes[0]));
    }
    expectEnd(bytes, offset);
    return reply;
}

} // namespace lumora
