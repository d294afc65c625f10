/*
 * Guesses a media type from at most the first sniffLength bytes of a content by trying rule groups
 * in a fixed order, the first match winning. HTML tag openers and the XML opener are tried on the
 * bytes after leading blanks, then the PDF and PostScript prefixes, then the masked signature
 * table with an MP4 box check slotted in before WebM, then exact prefixes, and last a text test.
 * detect() is the only entry point, and each path returns a non-empty literal.
 */
#include "content_sniffer.hpp"

#include <array>
#include <cstdint>

namespace lumora::proxy::content_sniffer {
namespace {

using namespace std::string_view_literals;

bool isWhitespace(unsigned char c)
{
    return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' ';
}

// Only a space or '>' may end a tag opener, so "<A" matches "<a href" but not "<abbr".
bool isTagTerminator(unsigned char c)
{
    return c == ' ' || c == '>';
}

// An HTML tag opener, case-insensitive, followed by a blank or ">".
bool matchesHtml(std::string_view data, std::string_view tag)
{
    // The tag plus one terminator byte must be present, so data that ends right after "<html" is
    // no match.
    if (data.size() < tag.size() + 1) return false;
    for (std::size_t i = 0; i < tag.size(); ++i) {
        auto want = static_cast<unsigned char>(tag[i]);
        auto have = static_cast<unsigned char>(data[i]);
        // Clearing bit 0x20 upper-cases an ASCII letter, so 'h' (0x68) compares equal to 'H'
        // (0x48); tag bytes that are not letters, such as '<' or '!', must match exactly.
        if (want >= 'A' && want <= 'Z') have &= 0xDF;
        if (want != have) return false;
    }
    return isTagTerminator(static_cast<unsigned char>(data[tag.size()]));
}

// Each data byte ANDed with its mask byte must equal the pattern byte, so a zero mask byte accepts
// any value at that position; the mask must be at least as long as the pattern.
bool matchesMasked(std::string_view data, std::string_view pattern, std::string_view mask)
{
    if (data.size() < pattern.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if ((static_cast<unsigned char>(data[i]) & static_cast<unsigned char>(mask[i]))
            != static_cast<unsigned char>(pattern[i])) {
            return false;
        }
    }
    return true;
}

// The first four bytes give a box size, big-endian, which must fit in the data and be a multiple
// of four; bytes 4 to 7 must read "ftyp".
bool isMp4(std::string_view data)
{
    if (data.size() < 12) return false;
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])); };
    std::uint32_t boxSize = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    if (data.size() < boxSize || boxSize % 4 != 0) return false;
    if (data.substr(4, 4) != "ftyp") return false;
    // Scans the four-byte brands for one starting with "mp4": a size of 24 checks offsets 8, 16
    // and 20. Offset + 3 stays below boxSize, so substr never runs short. A box larger than the
    // sniffed bytes never matches.
    for (std::size_t offset = 8; offset < boxSize; offset += 4) {
        if (offset == 12) continue; // the major brand's version
        if (data.substr(offset, 3) == "mp4") return true;
    }
    return false;
}

// Rejects control bytes other than tab, LF, FF, CR and 0x1B. Each byte from 0x20 up, high bytes
// included, counts as text, and empty data is text.
bool isText(std::string_view data)
{
    for (unsigned char c : data) {
        if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F)) {
            return false;
        }
    }
    return true;
}

struct Exact {
    std::string_view pattern;
    std::string_view type;
};

struct Masked {
    std::string_view pattern;
    std::string_view mask;
    std::string_view type;
};

constexpr std::array htmlTags{
    "<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv,  "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv,   "<DIV"sv, "<FONT"sv,
    "<TABLE"sv,         "<A"sv,    "<STYLE"sv, "<TITLE"sv,  "<B"sv,      "<BODY"sv, "<BR"sv,  "<P"sv,
    "<!--"sv,
};

// Signatures after the HTML, XML and document ones, in the order the rules prescribe.
constexpr std::array<Masked, 20> binarySignatures{{
    {"\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16be"},
    {"\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16le"},
    {"\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, "text/plain; charset=utf-8"},
    {"\x00\x00\x01\x00"sv, "\xFF\xFF\xFF\xFF"sv, "image/x-icon"},
    {"\x00\x00\x02\x00"sv, "\xFF\xFF\xFF\xFF"sv, "image/x-icon"},
    {"BM"sv, "\xFF\xFF"sv, "image/bmp"},
    {"GIF87a"sv, "\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/gif"},
    {"GIF89a"sv, "\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/gif"},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"},
    {"\x89PNG\x0D\x0A\x1A\x0A"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/png"},
    {"\xFF\xD8\xFF"sv, "\xFF\xFF\xFF"sv, "image/jpeg"},
    {".snd"sv, "\xFF\xFF\xFF\xFF"sv, "audio/basic"},
    {"FORM\x00\x00\x00\x00"
     "AIFF"sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/aiff"},
    {"ID3"sv, "\xFF\xFF\xFF"sv, "audio/mpeg"},
    {"OggS\x00"sv, "\xFF\xFF\xFF\xFF\xFF"sv, "application/ogg"},
    {"MThd\x00\x00\x00\x06"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "audio/midi"},
    {"RIFF\x00\x00\x00\x00"
     "AVI "sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/avi"},
    {"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/wave"},
    // MP4 is checked here, between WAVE and WebM.
    {"\x1A\x45\xDF\xA3"sv, "\xFF\xFF\xFF\xFF"sv, "video/webm"},
    {"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv,
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv,
     "application/vnd.ms-fontobject"},
}};
// The position of the WebM entry in binarySignatures. detect runs the MP4 check on reaching this
// index, so the number must move with that entry if the table is reordered or grows before it.
constexpr std::size_t webmIndex = 18;

constexpr std::array<Exact, 10> trailingSignatures{{
    {"\x00\x01\x00\x00"sv, "font/ttf"},
    {"OTTO"sv, "font/otf"},
    {"ttcf"sv, "font/collection"},
    {"wOFF"sv, "font/woff"},
    {"wOF2"sv, "font/woff2"},
    {"\x1F\x8B\x08"sv, "application/x-gzip"},
    {"PK\x03\x04"sv, "application/zip"},
    {"Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"},
    {"Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"},
    {"\x00\x61\x73\x6D"sv, "application/wasm"},
}};

} // namespace

// Truncation comes first, so no check sees past sniffLength bytes. Only the HTML, XML and text
// checks use the trimmed view; PDF, PostScript and every signature need their marker at byte 0, so
// " %PDF-" is not taken as PDF.
std::string_view detect(std::string_view data)
{
    if (data.size() > sniffLength) data = data.substr(0, sniffLength);
    std::size_t firstNonBlank = 0;
    while (firstNonBlank < data.size() && isWhitespace(static_cast<unsigned char>(data[firstNonBlank]))) {
        ++firstNonBlank;
    }
    std::string_view trimmed = data.substr(firstNonBlank);

    for (std::string_view tag : htmlTags) {
        if (matchesHtml(trimmed, tag)) return "text/html; charset=utf-8";
    }
    if (matchesMasked(trimmed, "<?xml", "\xFF\xFF\xFF\xFF\xFF")) return "text/xml; charset=utf-8";
    if (data.starts_with("%PDF-")) return "application/pdf";
    if (data.starts_with("%!PS-Adobe-")) return "application/postscript";

    for (std::size_t i = 0; i < binarySignatures.size(); ++i) {
        if (i == webmIndex && isMp4(data)) return "video/mp4";
        const Masked& signature = binarySignatures[i];
        if (matchesMasked(data, signature.pattern, signature.mask)) return signature.type;
    }
    for (const Exact& signature : trailingSignatures) {
        if (data.starts_with(signature.pattern)) return signature.type;
    }
    // Empty data ends up here: no opener or signature fits zero bytes, and isText accepts it, so
    // an empty file is reported as plain UTF-8 text.
    if (isText(trimmed)) return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

} // namespace lumora::proxy::content_sniffer
