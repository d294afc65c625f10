#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace lumora {

class EncodableValue;

using ByteBuffer = std::vector<std::uint8_t>;
using EncodableList = std::vector<EncodableValue>;
// Pairs in the order they were written; the codec keeps that order both ways.
using EncodableMap = std::vector<std::pair<EncodableValue, EncodableValue>>;

// A value the standard codec can carry: null (std::monostate), bool, 32- and 64-bit integers,
// double, UTF-8 text, bytes, lists and maps of values.
class EncodableValue : public std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string,
                                           ByteBuffer, EncodableList, EncodableMap> {
public:
    using variant::variant;
    // Without this a string literal would become a bool.
    EncodableValue(const char* text) : variant(std::string(text)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
};

} // namespace lumora
