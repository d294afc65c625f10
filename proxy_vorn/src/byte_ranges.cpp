#include "byte_ranges.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

namespace lumora::proxy {
namespace {

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Digits only. A number past 64 bits reads as the largest one: every position it could name
// lies beyond any file, which is all the range rules need to know of it.
bool parseNumber(std::string_view text, std::uint64_t& value)
{
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return false;
    if (error == std::errc::result_out_of_range) {
        value = std::numeric_limits<std::uint64_t>::max();
        return true;
    }
    return error == std::errc{};
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool isToken(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c))
               || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

} // namespace

std::string ByteRanges::Range::contentRange(std::uint64_t size) const
{
    return "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" + std::to_string(size);
}

ByteRanges ByteRanges::parse(std::string_view header, std::uint64_t size)
{
    ByteRanges result;
    if (header.empty()) return result;
    auto invalid = [] { return ByteRanges{Outcome::invalid, {}}; };
    const std::size_t equals = header.find('=');
    if (equals == std::string_view::npos) return invalid();
    const std::string_view unit = header.substr(0, equals);
    if (!equalsIgnoringCase(unit, "bytes")) {
        // Ranges in a unit we do not know: the header does not apply, the whole content answers.
        return isToken(unit) ? result : invalid();
    }
    header.remove_prefix(equals + 1);

    bool anyOutside = false;
    std::size_t start = 0;
    while (start <= header.size()) {
        std::size_t comma = header.find(',', start);
        if (comma == std::string_view::npos) comma = header.size();
        std::string_view item = trim(header.substr(start, comma - start));
        start = comma + 1;
        if (item.empty()) continue;
        std::size_t dash = item.find('-');
        if (dash == std::string_view::npos) return invalid();
        std::string_view first = trim(item.substr(0, dash));
        std::string_view last = trim(item.substr(dash + 1));
        Range range;
        if (first.empty()) {
            // "-N": the last N bytes. A zero-length suffix selects nothing, nor does any suffix of
            // an empty content: there is no byte to name in a Content-Range.
            std::uint64_t suffix = 0;
            if (!parseNumber(last, suffix)) return invalid();
            if (suffix == 0 || size == 0) {
                anyOutside = true;
                continue;
            }
            if (suffix > size) suffix = size;
            range.start = size - suffix;
            range.length = suffix;
        } else {
            std::uint64_t from = 0;
            if (!parseNumber(first, from)) return invalid();
            if (from >= size) {
                anyOutside = true;
                continue;
            }
            range.start = from;
            if (last.empty()) {
                range.length = size - from;
            } else {
                std::uint64_t to = 0;
                if (!parseNumber(last, to) || from > to) return invalid();
                if (to >= size) to = size - 1;
                range.length = to - from + 1;
            }
        }
        result.ranges.push_back(range);
    }
    if (result.ranges.empty()) {
        result.outcome = anyOutside ? Outcome::unsatisfiable : Outcome::whole;
    } else {
        result.outcome = Outcome::ranges;
    }
    return result;
}

} // namespace lumora::proxy
