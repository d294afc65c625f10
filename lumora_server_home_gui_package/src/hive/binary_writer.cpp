/*
 * Appends encoded values to a growing byte vector and is the inverse of BinaryReader. Each typed
 * write puts its HiveValueTag byte first and then the payload. write() sends a HiveValue to the
 * matching typed writer, and record adapters mix these calls with raw writeByte calls for field
 * counts and numbers.
 */
#include "hive/binary_writer.hpp"

#include <bit>
#include <limits>
#include <stdexcept>

namespace lumora {

void BinaryWriter::writeNull()
{
    _writeTag(HiveValueTag::null);
}

void BinaryWriter::writeBool(bool value)
{
    _writeTag(HiveValueTag::boolean);
    writeByte(value ? 1 : 0);
}

void BinaryWriter::writeInt(std::int64_t value)
{
    _writeTag(HiveValueTag::integer);
    // A negative integer is stored as its two's-complement bit pattern, so -1 becomes eight 0xFF
    // bytes, which the reader casts back to -1.
    _writeLittleEndian(static_cast<std::uint64_t>(value), 8);
}

void BinaryWriter::writeDouble(double value)
{
    _writeTag(HiveValueTag::real);
    // bit_cast keeps the double's exact bits, including signed zero.
    _writeLittleEndian(std::bit_cast<std::uint64_t>(value), 8);
}

void BinaryWriter::writeString(std::string_view value)
{
    // The length must fit the 4-byte prefix. The check runs before the tag is written, so a
    // refused text leaves no partial bytes behind.
    if (value.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("Text too long to store");
    _writeTag(HiveValueTag::text);
    _writeLittleEndian(value.size(), 4);
    _bytes.insert(_bytes.end(), value.begin(), value.end());
}

void BinaryWriter::write(const HiveValue& value)
{
    std::visit(
        [this](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            // The final else takes the only remaining alternative, std::string.
            if constexpr (std::is_same_v<V, std::nullptr_t>)
                writeNull();
            else if constexpr (std::is_same_v<V, bool>)
                writeBool(v);
            else if constexpr (std::is_same_v<V, std::int64_t>)
                writeInt(v);
            else if constexpr (std::is_same_v<V, double>)
                writeDouble(v);
            else
                writeString(v);
        },
        value);
}

void BinaryWriter::_writeLittleEndian(std::uint64_t value, int width)
{
    // Writes the lowest byte first: 0x0102 with width 4 gives 02 01 00 00.
    for (int i = 0; i < width; ++i) writeByte(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace lumora
