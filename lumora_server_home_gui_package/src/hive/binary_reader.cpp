/*
 * Decodes the bytes BinaryWriter produced by moving one offset forward through a borrowed span.
 * read() takes a tag byte and then the value that tag names. Every step first checks through
 * _require that enough bytes remain, so a short record throws NotEnoughBytesError instead of
 * reading past the span.
 */
#include "hive/binary_reader.hpp"

#include <bit>
#include <string>

namespace lumora {

std::uint8_t BinaryReader::readByte()
{
    _require(1);
    return _bytes[_offset++];
}

HiveValue BinaryReader::read()
{
    // The tag is consumed before the switch, so an unknown tag leaves the offset one byte further
    // on.
    const std::uint8_t tag = readByte();
    switch (static_cast<HiveValueTag>(tag)) {
    case HiveValueTag::null: return nullptr;
    case HiveValueTag::boolean: return readByte() != 0;
    // Example: tag 0x02 followed by 2A 00 00 00 00 00 00 00 yields the integer 42.
    case HiveValueTag::integer: return static_cast<std::int64_t>(_readLittleEndian(8));
    case HiveValueTag::real: return std::bit_cast<double>(_readLittleEndian(8));
    case HiveValueTag::text: {
        // The text length takes 4 bytes and is checked against the remaining bytes before the
        // copy, so a length that runs past the end throws.
        const std::size_t length = _readLittleEndian(4);
        _require(length);
        std::string text(reinterpret_cast<const char*>(_bytes.data() + _offset), length);
        _offset += length;
        return text;
    }
    }
    throw std::runtime_error("Unknown value type " + std::to_string(tag) + " in a stored record");
}

std::uint64_t BinaryReader::_readLittleEndian(int width)
{
    _require(width);
    std::uint64_t value = 0;
    // Byte i lands in bits 8i to 8i+7, with the least significant byte first.
    for (int i = 0; i < width; ++i) value |= std::uint64_t(_bytes[_offset++]) << (8 * i);
    return value;
}

void BinaryReader::_require(std::size_t count) const
{
    if (availableBytes() < count) throw NotEnoughBytesError();
}

} // namespace lumora
