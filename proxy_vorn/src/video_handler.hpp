#pragma once

#include "file_responder.hpp"
#include "http_request.hpp"
#include "log.hpp"
#include "reply.hpp"

#include <string>

namespace lumora::proxy {

// The handler registered under the prefix: logs the request, maps its path to a file of the
// folder and serves it.
class VideoHandler {
public:
    VideoHandler(std::string folder, std::string prefix, const FileResponder& responder)
        : _folder(std::move(folder)), _prefix(std::move(prefix)), _responder(responder)
    {
    }

    // `path` is the decoded request path.
    Reply handle(const HttpRequest& request, const std::string& path, std::string_view rawQuery, Log::Batch& log) const;

private:
    static void _logRequest(const HttpRequest& request, const std::string& path, Log::Batch& log);
    Reply _serveVideo(const HttpRequest& request, const std::string& path, std::string_view rawQuery,
                      Log::Batch& log) const;

    std::string _folder;
    std::string _prefix;
    const FileResponder& _responder;
};

} // namespace lumora::proxy
