#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>

#include "hive/hive_value.hpp"

namespace lumora {

// A stored record's bytes ended before the record was complete; its text is
// "Not enough bytes available.".
class NotEnoughBytesError : public std::runtime_error {
public:
    NotEnoughBytesError() : std::runtime_error("Not enough bytes available.") {}
};

// Reads what BinaryWriter wrote. Fails with NotEnoughBytesError when the bytes end early and with
// std::runtime_error on an unknown value tag.
class BinaryReader {
public:
    explicit BinaryReader(std::span<const std::uint8_t> bytes) : _bytes(bytes) {}

    std::uint8_t readByte();
    HiveValue read();

    std::size_t availableBytes() const { return _bytes.size() - _offset; }

private:
    std::uint64_t _readLittleEndian(int width);
    void _require(std::size_t count) const;

    std::span<const std::uint8_t> _bytes;
    std::size_t _offset = 0;
};

} // namespace lumora
