#pragma once

#include <string_view>

namespace lumora {

// The order people expect of names: runs of digits compare by their value ("Episode 2" before
// "Episode 10"), letters without regard to case; names equal that way fall back to their bytes,
// so the order is total.
struct NaturalOrder {
    static int compare(std::string_view a, std::string_view b);
    static bool less(std::string_view a, std::string_view b) { return compare(a, b) < 0; }
    bool operator()(std::string_view a, std::string_view b) const { return less(a, b); }
};

} // namespace lumora
