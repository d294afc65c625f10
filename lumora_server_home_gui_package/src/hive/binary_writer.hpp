#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "hive/hive_value.hpp"

namespace lumora {

// Writes a record's bytes for a record adapter: raw bytes (field counts and numbers) and values
// in the store's encoding (a tag byte, then the value; integers and reals as 8 bytes little
// endian, texts as a 4-byte little-endian length and their UTF-8 bytes).
class BinaryWriter {
public:
    void writeByte(std::uint8_t byte) { _bytes.push_back(byte); }
    void writeNull();
    void writeBool(bool value);
    void writeInt(std::int64_t value);
    void writeDouble(double value);
    void writeString(std::string_view value);
    void write(const HiveValue& value);

    const std::vector<std::uint8_t>& bytes() const { return _bytes; }

private:
    void _writeTag(HiveValueTag tag) { writeByte(static_cast<std::uint8_t>(tag)); }
    void _writeLittleEndian(std::uint64_t value, int width);

    std::vector<std::uint8_t> _bytes;
};

} // namespace lumora
