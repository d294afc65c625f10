/*
 * Compares two names in step, taking a run of digits on both sides as one number and any other
 * byte as a letter without regard to case. Only when no difference turns up that way does it fall
 * back to comparing the raw bytes.
 */
#include "services/library/natural_order.hpp"

namespace lumora {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

} // namespace

int NaturalOrder::compare(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        // "Ep 2" against "Ep 10": after the zeros the runs have lengths 1 and 2, so the shorter
        // one, 2, is smaller and -1 is returned.
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Leading zeros do not count; then the longer run is the larger number.
            while (i < a.size() && a[i] == '0') ++i;
            while (j < b.size() && b[j] == '0') ++j;
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            // "007" and "7" both leave one digit here and compare equal, letting the loop go on.
            if (endA - i != endB - j) return endA - i < endB - j ? -1 : 1;
            for (; i < endA; ++i, ++j)
                if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
            continue;
        }
        const char x = lower(a[i]);
        const char y = lower(b[j]);
        // Bytes are compared unsigned, so bytes above 127 sort after all ASCII.
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
        ++i;
        ++j;
    }
    // One side ran out first, so the shorter name counts as the smaller.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    // Names equal so far, such as "file" and "File" or "07" and "7", are split by their bytes: 'F'
    // is below 'f', so "File" comes first, and 0 is returned only for identical strings.
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

} // namespace lumora
