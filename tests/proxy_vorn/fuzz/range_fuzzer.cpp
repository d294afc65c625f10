// libFuzzer target: any "Range" and "If-Range" header, for files of several sizes, gives a reply
// whose status, Content-Length, Content-Range and file pieces agree with each other and stay
// inside the file; the range parser alone keeps its ranges inside contents of any size.
//
// Input: one byte of settings, then the Range value, then (after a line feed) the If-Range
// value. Settings: bits 0-1 the file (empty, one byte, 5,000 bytes), bit 2 whether the file has
// a usable modification time, bit 3 HEAD instead of GET, bit 4 whether If-Range is sent.
#include "byte_ranges.hpp"
#include "file_responder.hpp"
#include "http_date.hpp"
#include "mime_types.hpp"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>

namespace {

using namespace lumora::proxy;
namespace http = boost::beast::http;

constexpr std::time_t fileTime = 1700000000;
constexpr std::uint64_t sizes[] = {0, 1, 5000};

std::string folder;

std::string filePath(std::size_t sizeIndex, bool dated)
{
    return folder + "/f" + std::to_string(sizeIndex) + (dated ? "d" : "u") + ".mp4";
}

void fail(const char* what, std::string_view range, std::string_view ifRange, const std::string& detail)
{
    std::fprintf(stderr, "%s\nRange: %.*s\nIf-Range: %.*s\n%s\n", what, static_cast<int>(range.size()), range.data(),
                 static_cast<int>(ifRange.size()), ifRange.data(), detail.c_str());
    std::abort();
}

// Header values as a request parser lets them through: no control characters but tab.
bool fieldValue(std::string_view text)
{
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::uint64_t number(std::string_view text)
{
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::numeric_limits<std::uint64_t>::max();
    return value;
}

struct Span {
    std::uint64_t first = 0, last = 0, size = 0;
    bool valid = false;
};

// "bytes FIRST-LAST/SIZE"
Span contentRange(std::string_view text)
{
    Span span;
    if (!text.starts_with("bytes ")) return span;
    text.remove_prefix(6);
    std::size_t dash = text.find('-'), slash = text.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return span;
    span.first = number(text.substr(0, dash));
    span.last = number(text.substr(dash + 1, slash - dash - 1));
    span.size = number(text.substr(slash + 1));
    span.valid = span.first <= span.last && span.last != std::numeric_limits<std::uint64_t>::max();
    return span;
}

// The parser on its own, for sizes no test file has.
void checkParser(std::string_view range, std::string_view ifRange)
{
    for (std::uint64_t size :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1} << 63, std::numeric_limits<std::uint64_t>::max()}) {
        ByteRanges parsed = ByteRanges::parse(range, size);
        if ((parsed.outcome == ByteRanges::Outcome::ranges) == parsed.ranges.empty()) {
            fail("ranges and outcome disagree", range, ifRange, std::to_string(size));
        }
        for (const auto& part : parsed.ranges) {
            if (part.length == 0 || part.start >= size || part.length > size - part.start) {
                fail("range outside the content", range, ifRange,
                     std::to_string(part.start) + "+" + std::to_string(part.length) + " of " + std::to_string(size));
            }
            Span span = contentRange(part.contentRange(size));
            if (!span.valid || span.first != part.start || span.last - span.first + 1 != part.length
                || span.size != size) {
                fail("Content-Range text wrong", range, ifRange, part.contentRange(size));
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char pattern[] = "/tmp/proxy_vorn_range_fuzz.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    folder = pattern;
    std::atexit([] { std::filesystem::remove_all(folder); });
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        for (bool dated : {true, false}) {
            const std::string path = filePath(i, dated);
            std::ofstream(path, std::ios::binary) << std::string(sizes[i], 'v');
            // The epoch stands for "no usable time" in the responder.
            timeval times[2] = {{dated ? fileTime : 0, 0}, {dated ? fileTime : 0, 0}};
            ::utimes(path.c_str(), times);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t length)
{
    if (length == 0) return 0;
    const std::uint8_t settings = data[0];
    std::string_view text(reinterpret_cast<const char*>(data + 1), length - 1);
    std::string_view range = text, ifRange;
    if (std::size_t split = text.find('\n'); split != std::string_view::npos) {
        range = text.substr(0, split);
        ifRange = text.substr(split + 1);
    }
    if (!fieldValue(range) || !fieldValue(ifRange)) return 0;
    checkParser(range, ifRange);

    const std::size_t sizeIndex = (settings & 3) % std::size(sizes);
    const std::uint64_t size = sizes[sizeIndex];
    const bool dated = settings & 4;
    const bool head = settings & 8;
    const bool sendIfRange = settings & 16;

    static const MimeTypes mimeTypes = MimeTypes::fromGlobs("");
    static const FileResponder responder(mimeTypes);
    HttpRequest request{head ? http::verb::head : http::verb::get, "/v/f.mp4", 11};
    request.set(http::field::host, "x");
    if (!range.empty()) request.set(http::field::range, range);
    if (sendIfRange) request.set(http::field::if_range, ifRange);
    Reply reply = responder.serve(request, "/v/f.mp4", "", filePath(sizeIndex, dated));
    // The values as the responder saw them (the field set drops blanks around a value).
    range = request[http::field::range];
    ifRange = request[http::field::if_range];

    // The body's length is what the pieces add up to, and what Content-Length says.
    std::uint64_t body = 0;
    std::uint64_t fromFile = 0;
    for (const auto& piece : reply.pieces) {
        if (piece.fromFile) {
            if (piece.length == 0 && size > 0) fail("empty file piece", range, ifRange, "");
            if (piece.offset > size || piece.length > size - piece.offset) {
                fail("file piece outside the file", range, ifRange,
                     std::to_string(piece.offset) + "+" + std::to_string(piece.length));
            }
            fromFile += piece.length;
            body += piece.length;
        } else {
            body += piece.text.size();
        }
    }
    const std::string* declared = reply.find("Content-Length");
    if (declared == nullptr || *declared != std::to_string(body)) {
        fail("Content-Length differs from the body", range, ifRange, declared ? *declared : "none");
    }
    const std::string* rangeHeader = reply.find("Content-Range");

    // Whether the request's ranges may apply at all: a bytes range, and an If-Range that names
    // this file's time exactly (files carry no entity tags).
    const std::size_t equals = range.find('=');
    const bool bytesUnit = equals != std::string_view::npos && lower(range.substr(0, equals)) == "bytes";
    bool ifRangeAllows = true;
    if (sendIfRange && !ifRange.empty()) {
        auto date = lumora::proxy::http_date::parse(ifRange);
        ifRangeAllows = dated && date && *date == fileTime;
        if (date && lumora::proxy::http_date::parse(lumora::proxy::http_date::format(*date)) != date) {
            fail("If-Range date does not read back", range, ifRange, lumora::proxy::http_date::format(*date));
        }
    }

    switch (reply.status) {
    case 200:
        if (fromFile != size || rangeHeader != nullptr) fail("200 is not the whole file", range, ifRange, "");
        break;
    case 206: {
        if (!bytesUnit || !ifRangeAllows || size == 0) fail("206 for ranges that do not apply", range, ifRange, "");
        if (fromFile > size) fail("206 sends more than the file", range, ifRange, std::to_string(fromFile));
        if (rangeHeader != nullptr) {
            Span span = contentRange(*rangeHeader);
            if (!span.valid || span.size != size || span.last >= size || reply.pieces.size() != 1
                || reply.pieces[0].offset != span.first || reply.pieces[0].length != span.last - span.first + 1) {
                fail("single range reply disagrees with Content-Range", range, ifRange, *rangeHeader);
            }
        } else {
            // Multipart: each file piece follows a part head naming exactly it.
            std::size_t parts = 0;
            for (std::size_t i = 0; i < reply.pieces.size(); ++i) {
                if (!reply.pieces[i].fromFile) continue;
                ++parts;
                const std::string& partHead = i > 0 ? reply.pieces[i - 1].text : std::string();
                std::size_t at = partHead.find("Content-Range: ");
                Span span =
                    at == std::string::npos
                        ? Span{}
                        : contentRange(std::string_view(partHead).substr(at + 15, partHead.find("\r\n", at) - at - 15));
                if (!span.valid || span.size != size || span.first != reply.pieces[i].offset
                    || span.last - span.first + 1 != reply.pieces[i].length) {
                    fail("part head disagrees with its bytes", range, ifRange, partHead);
                }
            }
            if (parts < 2) fail("multipart reply with fewer than two parts", range, ifRange, "");
        }
        break;
    }
    case 416:
        if (rangeHeader == nullptr || *rangeHeader != "bytes */" + std::to_string(size)) {
            fail("416 without the current length", range, ifRange, rangeHeader ? *rangeHeader : "none");
        }
        if (!ifRangeAllows || fromFile != 0) fail("416 for ranges that do not apply", range, ifRange, "");
        break;
    default: fail("unexpected status", range, ifRange, std::to_string(reply.status));
    }
    return 0;
}
