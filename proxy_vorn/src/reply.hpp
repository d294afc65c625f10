#pragma once

#include "file_handle.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora::proxy {

// A response ready to send: status, headers and a body made of pieces, each either text or a
// byte range of `file` (sent with sendfile(2), never copied through memory).
class Reply {
public:
    struct Piece {
        std::string text;
        bool fromFile = false;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    // A plain-text error: the message and a line end, "Content-Type: text/plain; charset=utf-8",
    // "X-Content-Type-Options: nosniff".
    static Reply error(unsigned status, std::string_view message);
    // A text body with its type and length.
    static Reply text(unsigned status, std::string body, std::string contentType);
    // No body: "Content-Length: 0" unless the status has no body at all (304).
    static Reply empty(unsigned status);

    void set(std::string_view name, std::string value);
    void erase(std::string_view name);
    const std::string* find(std::string_view name) const;

    void addText(std::string text) { pieces.push_back({std::move(text)}); }
    void addFileRange(std::uint64_t offset, std::uint64_t length) { pieces.push_back({{}, true, offset, length}); }

    // "HTTP/1.1 <status> <reason>", the headers in name order, the empty line.
    std::string headText() const;
    // The same added to `out`, with `extra` headers (name, value) among the reply's own; an
    // extra header with an empty name is left out.
    void appendHead(std::string& out, std::initializer_list<std::pair<std::string_view, std::string_view>> extra) const;

    unsigned status = 200;
    std::vector<Piece> pieces;
    FileHandle file;
    bool closeConnection = false;

private:
    std::vector<std::pair<std::string, std::string>> _headers;
};

} // namespace lumora::proxy
