#include "reply.hpp"

#include <algorithm>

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
    default: return "Unknown";
    }
}

} // namespace

Reply Reply::error(unsigned status, std::string_view message)
{
    Reply reply = text(status, std::string(message) + "\n", "text/plain; charset=utf-8");
    reply.set("X-Content-Type-Options", "nosniff");
    return reply;
}

Reply Reply::text(unsigned status, std::string body, std::string contentType)
{
    Reply reply;
    reply.status = status;
    reply.set("Content-Type", std::move(contentType));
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
    for (auto& header : _headers) {
        if (header.first == name) {
            header.second = std::move(value);
            return;
        }
    }
    _headers.emplace_back(name, std::move(value));
}

void Reply::erase(std::string_view name)
{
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
    std::vector<const std::pair<std::string, std::string>*> sorted;
    sorted.reserve(_headers.size());
    for (const auto& header : _headers) sorted.push_back(&header);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });

    std::string out;
    out.reserve(256);
    out += "HTTP/1.1 ";
    out += std::to_string(status);
    out += ' ';
    out += reasonOf(status);
    out += "\r\n";
    for (const auto* header : sorted) {
        out += header->first;
        out += ": ";
        out += header->second;
        out += "\r\n";
    }
    out += "\r\n";
    return out;
}

} // namespace lumora::proxy
