#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::proxy {

// The "Range" header of a request for a content of known size (RFC 7233 byte ranges).
class ByteRanges {
public:
    struct Range {
        std::uint64_t start = 0;
        std::uint64_t length = 0;

        // "bytes first-last/size"
        std::string contentRange(std::uint64_t size) const;
    };

    enum class Outcome {
        whole, // no ranges: the whole content
        ranges, // `ranges` holds one or more satisfiable ranges
        invalid, // malformed header
        unsatisfiable // well formed, but no range overlaps the content
    };

    static ByteRanges parse(std::string_view header, std::uint64_t size);

    Outcome outcome = Outcome::whole;
    std::vector<Range> ranges;
};

} // namespace lumora::proxy
