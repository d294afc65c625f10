#pragma once

#include <cstdint>
#include <string>

namespace lumora {

struct FileSizeExt {
    // "0 B" below 1 byte, else bytes with no decimals or KB/MB/GB/TB with two ("1.50 KB").
    static std::string asFileSize(std::int64_t bytes);
};

} // namespace lumora
