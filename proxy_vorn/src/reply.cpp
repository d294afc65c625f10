/*
 * Builds HTTP responses. Factories fill in status, headers and body pieces, and appendHead writes
 * the status line and headers for sending. Headers are kept in a vector in insertion order, and
 * set replaces a header with the same name. appendHead merges them with per-call extras, sorts by
 * name, and writes them out.
 */
#include "reply.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <vector>

namespace lumora::proxy {
namespace {

std::string_view reasonOf(unsigned status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "URI Too Long";
    case 416: return "Requested Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    // Any other status is still written, with the reason "Unknown".
    default: return "Unknown";
    }
}

} // namespace

Reply Reply::error(unsigned status, std::string_view message)
{
    // The line end is added here, so callers pass the message without one.
    Reply reply = text(status, std::string(message) + "\n", "text/plain; charset=utf-8");
    reply.set("X-Content-Type-Options", "nosniff");
    return reply;
}

Reply Reply::text(unsigned status, std::string body, std::string contentType)
{
    Reply reply;
    reply.status = status;
    reply.set("Content-Type", std::move(contentType));
    // Content-Length is the body's size in bytes, taken before the body moves into a piece.
    reply.set("Content-Length", std::to_string(body.size()));
    reply.addText(std::move(body));
    return reply;
}

Reply Reply::empty(unsigned status)
{
    Reply reply;
    reply.status = status;
    if (status != 304) reply.set("Content-Length", "0");
    return reply;
}

void Reply::set(std::string_view name, std::string value)
{
    if (_headers.empty()) _headers.reserve(8); // a file's reply has six: no growth step by step
    for (auto& header : _headers) {
        // Names compare exactly, so "content-type" and "Content-Type" would be kept as two
        // headers.
        if (header.first == name) {
            header.second = std::move(value);
            return;
        }
    }
    _headers.emplace_back(name, std::move(value));
}

void Reply::erase(std::string_view name)
{
    // Removes every header with exactly this name.
    std::erase_if(_headers, [&](const auto& header) { return header.first == name; });
}

const std::string* Reply::find(std::string_view name) const
{
    for (const auto& header : _headers) {
        if (header.first == name) return &header.second;
    }
    return nullptr;
}

std::string Reply::headText() const
{
    std::string out;
    appendHead(out, {});
    return out;
}

void Reply::appendHead(std::string& out,
                       std::initializer_list<std::pair<std::string_view, std::string_view>> extra) const
{
    // A reply has a handful of headers: sorted by insertion into a small array, no allocation.
    using Header = std::pair<std::string_view, std::string_view>;
    constexpr std::size_t inPlace = 16;
    std::array<Header, inPlace> small;
    std::vector<Header> large;
    const std::size_t total = _headers.size() + extra.size();
    Header* sorted = small.data();
    // Above 16 headers the sort falls back to a heap vector sized to the total.
    if (total > inPlace) {
        large.resize(total);
        sorted = large.data();
    }
    std::size_t count = 0;
    auto insert = [&](std::string_view name, std::string_view value) {
        // Empty names are skipped, whether they come from the extras or the reply's own headers.
        if (name.empty()) return;
        std::size_t at = count++;
        // Insertion sort with a strict comparison keeps equal names in arrival order, own headers
        // before extras. Bytewise order puts "Content-Length" before "Content-Type", and upper
        // case before lower case.
        for (; at > 0 && name < sorted[at - 1].first; --at) sorted[at] = sorted[at - 1];
        sorted[at] = {name, value};
    };
    for (const auto& header : _headers) insert(header.first, header.second);
    for (const auto& header : extra) insert(header.first, header.second);

    out += "HTTP/1.1 ";
    char digits[16];
    auto [end, ignored] = std::to_chars(std::begin(digits), std::end(digits), status);
    out.append(digits, end);
    out += ' ';
    out += reasonOf(status);
    out += "\r\n";
    for (std::size_t i = 0; i < count; ++i) {
        out += sorted[i].first;
        out += ": ";
        out += sorted[i].second;
        out += "\r\n";
    }
    out += "\r\n";
}

} // namespace lumora::proxy
