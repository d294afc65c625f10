#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace lumora {

// One value in the store's encoding: null, boolean, integer, real number or text.
using HiveValue = std::variant<std::nullptr_t, bool, std::int64_t, double, std::string>;

// The tag byte that starts each encoded value.
enum class HiveValueTag : std::uint8_t { null = 0, boolean = 1, integer = 2, real = 3, text = 4 };

} // namespace lumora
