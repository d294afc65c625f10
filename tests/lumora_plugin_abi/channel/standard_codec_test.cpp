/*
 * Checks StandardMessageCodec, which turns an EncodableValue into bytes and back, and
 * StandardMethodCodec, which wraps method calls and replies in envelopes made of such values. Both
 * are exercised three ways: round trips, exact bytes for small values, and malformed input that
 * must throw CodecError.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "channel/codec_error.hpp"
#include "channel/standard_message_codec.hpp"
#include "channel/standard_method_codec.hpp"

using namespace lumora;

namespace {

// Each int is narrowed to its low 8 bits, so the tables can mix numbers such as 0xFE with
// character literals.
ByteBuffer bytes(std::initializer_list<int> values)
{
    ByteBuffer out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// Wraps an int32 7 in depth one-element lists: nested(0) is 7 and nested(2) is [[7]].
EncodableValue nested(int depth)
{
    EncodableValue value = std::int32_t{7};
    for (int i = 0; i < depth; ++i) value = EncodableList{value};
    return value;
}

} // namespace

TEST(StandardMessageCodec, RoundTripsEveryKindOfValue)
{
    // Strings of 253, 254, 0xFFFF and 0x10000 characters sit on both sides of the points where the
    // length prefix grows. The map mixes key types and is not in key order. A nesting of exactly
    // maxDepth must still decode.
    const EncodableValue values[] = {
        {},
        true,
        false,
        std::int32_t{0},
        std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int64_t>::max(),
        -0.5,
        std::numeric_limits<double>::infinity(),
        "",
        "ünï ✓ text",
        std::string(253, 'a'),
        std::string(254, 'b'),
        std::string(0xFFFF, 'c'),
        std::string(0x10000, 'd'),
        ByteBuffer{0, 255, 7},
        EncodableList{1.5, "x", EncodableList{}, EncodableMap{}},
        EncodableMap{{"b", std::int32_t{1}}, {"a", EncodableList{true, 2.25}}, {std::int32_t{3}, {}}},
        nested(StandardMessageCodec::maxDepth),
    };
    for (const auto& value : values)
        EXPECT_EQ(StandardMessageCodec::decode(StandardMessageCodec::encode(value)), value);
}

TEST(StandardMessageCodec, WritesTheDocumentedBytes)
{
    struct Case {
        EncodableValue value;
        ByteBuffer encoded;
    };
    // Each value is a tag byte followed by its payload, little-endian: 0x01020304 gives 4, 3, 2, 1
    // and int64 -2 gives FE and seven FF. In the list case, tag 12, count 1 and tag 6 fill bytes
    // 0–2. Five zero bytes then pad to offset 8, and the eight bytes of the double 1.0 follow.
    const Case cases[] = {
        {{}, bytes({0})},
        {true, bytes({1})},
        {false, bytes({2})},
        {std::int32_t{0x01020304}, bytes({3, 4, 3, 2, 1})},
        {std::int64_t{-2}, bytes({4, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"ab", bytes({7, 2, 'a', 'b'})},
        {ByteBuffer{9}, bytes({8, 1, 9})},
        // The double's payload starts at the next multiple of 8 from the message's start.
        {EncodableList{1.0}, bytes({12, 1, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
        {EncodableMap{{"k", {}}}, bytes({13, 1, 7, 1, 'k', 0})},
    };
    for (const auto& c : cases) EXPECT_EQ(StandardMessageCodec::encode(c.value), c.encoded);

    // 300 is above 253, so the length is the marker 254 and then two bytes, 0x012C little-endian.
    // 0x10000 does not fit in two bytes, so the marker is 255 and four bytes follow.
    const auto sized = StandardMessageCodec::encode(std::string(300, 'x'));
    EXPECT_EQ(ByteBuffer(sized.begin(), sized.begin() + 4), bytes({7, 254, 0x2C, 0x01}));
    const auto large = StandardMessageCodec::encode(std::string(0x10000, 'x'));
    EXPECT_EQ(ByteBuffer(large.begin(), large.begin() + 6), bytes({7, 255, 0, 0, 1, 0}));
}

TEST(StandardMessageCodec, RefusesMalformedBytes)
{
    // Each case must throw: the decoder checks every length against what is left and refuses
    // leftover bytes. The last case shows that encode accepts one level beyond maxDepth, while
    // decode refuses it.
    const ByteBuffer cases[] = {
        {}, // nothing at all
        bytes({5}), // unknown type
        bytes({3, 1, 2}), // int32 cut short
        bytes({7, 5, 'a'}), // text longer than the message
        bytes({7, 255, 0xFF, 0xFF, 0xFF, 0xFF}), // huge size, no payload
        bytes({12, 200}), // list longer than the message
        bytes({13, 1, 0}), // map entry without its value
        bytes({6, 0}), // double without payload
        bytes({0, 0}), // bytes after the value
        StandardMessageCodec::encode(nested(StandardMessageCodec::maxDepth + 1)),
    };
    for (const auto& encoded : cases)
        EXPECT_THROW(StandardMessageCodec::decode(encoded), CodecError) << testing::PrintToString(encoded);
}

TEST(StandardMethodCodec, RoundTripsCallsAndReplies)
{
    // Calls with no arguments, with map and list arguments, and with an empty or non-ASCII method
    // name.
    const MethodCall calls[] = {
        {.method = "getPlatformVersion"},
        {.method = "", .arguments = EncodableMap{{"a", 1.0}}},
        {.method = "ünï", .arguments = EncodableList{"x", std::int64_t{1} << 40}},
    };
    for (const auto& call : calls)
        EXPECT_EQ(StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call)), call);

    const MethodReply replies[] = {
        MethodReply::success(),        MethodReply::success("Linux"),
        MethodReply::error("code"),    MethodReply::error("code", "message", EncodableList{1.5}),
        MethodReply::notImplemented(),
    };
    for (const auto& reply : replies)
        EXPECT_EQ(StandardMethodCodec::decodeReply(StandardMethodCodec::encodeReply(reply)), reply);
}

TEST(StandardMethodCodec, WritesTheDocumentedEnvelopes)
{
    // A call is its method name as a string value, then its arguments; they are written as null
    // when none are given.
    EXPECT_EQ(StandardMethodCodec::encodeMethodCall({.method = "m"}), bytes({7, 1, 'm', 0}));
    // A success reply is a 0 byte and then the result. An error reply is a 1 byte, then code,
    // message and details, each missing one written as null. notImplemented is an empty buffer.
    EXPECT_EQ(StandardMethodCodec::encodeReply(MethodReply::success("x")), bytes({0, 7, 1, 'x'}));
    EXPECT_EQ(StandardMethodCodec::encodeReply(MethodReply::error("e")), bytes({1, 7, 1, 'e', 0, 0}));
    EXPECT_EQ(StandardMethodCodec::encodeReply(MethodReply::error("e", "m", true)),
              bytes({1, 7, 1, 'e', 7, 1, 'm', 1}));
    EXPECT_TRUE(StandardMethodCodec::encodeReply(MethodReply::notImplemented()).empty());
}

TEST(StandardMethodCodec, RefusesMalformedEnvelopes)
{
    const ByteBuffer calls[] = {
        {},
        bytes({0, 0}), // name is null
        bytes({7, 1, 'm'}), // arguments missing
        bytes({7, 1, 'm', 0, 0}), // bytes after the arguments
    };
    for (const auto& encoded : calls) EXPECT_THROW(StandardMethodCodec::decodeMethodCall(encoded), CodecError);

    // decodeReply refuses an envelope byte other than 0 or 1, a null code, a message that is not
    // text, and leftover bytes.
    const ByteBuffer replies[] = {
        bytes({0}), // success without its value
        bytes({2, 0}), // unknown envelope
        bytes({1, 0, 0, 0}), // error code is null
        bytes({1, 7, 1, 'e', 1, 0}), // error message is a bool
        bytes({0, 0, 0}), // bytes after the result
    };
    for (const auto& encoded : replies) EXPECT_THROW(StandardMethodCodec::decodeReply(encoded), CodecError);
}
