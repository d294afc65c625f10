/*
 * Turns untrusted text into one log-safe line. logSafe walks the input one UTF-8 sequence at a
 * time and asks decodeUtf8 for each sequence's length and code point. For each sequence it either
 * copies the original bytes or substitutes an escape built by hexEscape. Output grows until the
 * next piece would pass the byte limit, and a trailing note then counts the input bytes left over.
 */
#include "utils/log_text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace lumora {

namespace {

// Length of the well-formed UTF-8 sequence at the start of `text` and its code point, or 0 when
// the first byte does not start one (overlong forms and surrogates included).
std::size_t decodeUtf8(std::string_view text, char32_t& codePoint)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    // Lead bytes 0xC0 and 0xC1 could only begin overlong two-byte forms, so this range starts at
    // 0xC2. A lead of 0xF5 or above would encode past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid, so only its lead byte is
    // escaped and decoding resumes at the next byte.
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    // For example, E0 80 80 decodes to 0, below the 0x800 minimum, so it is an overlong form and
    // yields 0. ED A0 80 decodes to 0xD800, a surrogate, and is also rejected.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

std::string hexEscape(const char* format, unsigned value)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

} // namespace

std::string logSafe(std::string_view text, std::size_t limit)
{
    std::string safe;
    safe.reserve(std::min(text.size(), limit) + 16);
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t codePoint = 0;
        const std::size_t length = decodeUtf8(text.substr(at), codePoint);
        std::string_view piece;
        std::string escaped;
        // An invalid byte is escaped on its own and the cursor then moves by one byte, so a lone
        // 0xFF becomes \xFF.
        if (length == 0) {
            escaped = hexEscape("\\x%02X", static_cast<std::uint8_t>(text[at]));
        } else if (codePoint == U'\n') {
            escaped = "\\n";
        } else if (codePoint == U'\r') {
            escaped = "\\r";
        } else if (codePoint == U'\t') {
            escaped = "\\t";
        } else if (codePoint < 0x20 || codePoint == 0x7F) {
            escaped = hexEscape("\\x%02X", unsigned(codePoint));
        } else if ((codePoint >= 0x80 && codePoint <= 0x9F) || codePoint == 0x2028 || codePoint == 0x2029) {
            escaped = hexEscape("\\u%04X", unsigned(codePoint));
        } else {
            piece = text.substr(at, length);
        }
        if (!escaped.empty()) piece = escaped;
        // The test is on output size, so the first piece that would cross the limit ends the loop.
        // With limit 5 and input abc, newline, d: "abc" fits, the two-character \n brings the size
        // to 5, and "d" would make 6, so it is left off.
        if (safe.size() + piece.size() > limit) break;
        safe.append(piece);
        at += length == 0 ? 1 : length;
    }
    if (at < text.size()) {
        const std::size_t rest = text.size() - at;
        // rest counts input bytes, not output characters. The note itself is not held to the
        // limit.
        safe += "… (" + std::to_string(rest) + (rest == 1 ? " more byte)" : " more bytes)");
    }
    return safe;
}

} // namespace lumora
