#pragma once

#include "http_request.hpp"
#include "mime_types.hpp"
#include "reply.hpp"

#include <string>
#include <string_view>

namespace lumora::proxy {

// Answers a request with a file or folder of the disk: byte ranges, conditional requests,
// HEAD, folder redirects, "index.html" and folder listings. The file's bytes stay on disk: the
// reply names ranges of the open file.
class FileResponder {
public:
    explicit FileResponder(const MimeTypes& mimeTypes) : _mimeTypes(mimeTypes) {}

    // `urlPath` is the decoded request path and `rawQuery` its query (both for redirects);
    // `filePath` is the file to serve.
    Reply serve(const HttpRequest& request, std::string_view urlPath, std::string_view rawQuery,
                const std::string& filePath) const;
    // The same for a file the caller has opened already: `file` is open, or `openError` says
    // why not.
    Reply serve(const HttpRequest& request, std::string_view urlPath, std::string_view rawQuery,
                const std::string& filePath, FileHandle file, int openError) const;

private:
    Reply _serveContent(const HttpRequest& request, FileHandle file, std::string_view name, std::uint64_t size,
                        std::optional<std::time_t> modified) const;
    std::string _contentType(int fd, std::string_view name) const;

    const MimeTypes& _mimeTypes;
};

} // namespace lumora::proxy
