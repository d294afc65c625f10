/*
 * Prints a key as five hex digits of its identity hash.
 */
#include "core/server_gui/unique_key.hpp"

#include <cstdio>

namespace lumora {

std::string UniqueKey::toString() const
{
    char text[16];
    std::snprintf(text, sizeof text, "[#%05zx]", hash() & 0xfffff);
    return text;
}

} // namespace lumora
