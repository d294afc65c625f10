/*
 * Formats a byte count for people by dividing by 1024 until the value falls below 1024 or reaches
 * TB.
 */
#include "utils/extensions/number_extensions.hpp"

#include <array>
#include <cstdio>

namespace lumora {

std::string FileSizeExt::asFileSize(std::int64_t bytes)
{
    static constexpr std::array<const char*, 5> units = {"B", "KB", "MB", "GB", "TB"};
    if (bytes < 1) return "0 B";
    auto value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // Example: 1536 bytes divides once to 1.5 and prints "1.50 KB"; 512 stays "512 B".
    while (value >= 1024 && unit < units.size() - 1) {
        value /= 1024;
        ++unit;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, unit == 0 ? "%.0f %s" : "%.2f %s", value, units[unit]);
    return buffer;
}

} // namespace lumora
