#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "channel/encodable_value.hpp"

namespace lumora {

// The binary encoding of one EncodableValue. Every value is a type byte followed by its payload;
// all numbers are little-endian:
//
//   0 null | 1 true | 2 false
//   3 int32 (4 bytes) | 4 int64 (8 bytes)
//   6 float64: zero bytes up to the next multiple of 8 from the start of the message, then 8 bytes
//   7 text: size, then that many UTF-8 bytes | 8 bytes: size, then the bytes
//   12 list: size, then that many values | 13 map: size, then that many key and value pairs
//
// A size below 254 is one byte; up to 0xFFFF it is the byte 254 and a uint16; otherwise the byte
// 255 and a uint32. Decoding checks every size against the bytes that remain and refuses nesting
// deeper than maxDepth, so malformed input raises CodecError and never reads out of bounds.
class StandardMessageCodec {
public:
    static constexpr int maxDepth = 64;

    static ByteBuffer encode(const EncodableValue& value);
    // The whole input must be one value.
    static EncodableValue decode(std::span<const std::uint8_t> bytes);

    // Appends a value to a message under construction (alignment counts from out's start).
    static void encodeInto(ByteBuffer& out, const EncodableValue& value);
    // Reads one value at offset and moves offset past it.
    static EncodableValue decodeAt(std::span<const std::uint8_t> bytes, std::size_t& offset);
};

} // namespace lumora
