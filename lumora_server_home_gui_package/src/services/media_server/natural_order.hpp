#pragma once

#include <string_view>

namespace lumora {

// The order people expect of names: letters without regard to case, runs of digits by their
// value ("Episode 2" before "Episode 10"), then the bytes themselves so no two names tie.
class NaturalOrder {
public:
    static int compare(std::string_view a, std::string_view b);
    static bool less(std::string_view a, std::string_view b) { return compare(a, b) < 0; }
};

} // namespace lumora
