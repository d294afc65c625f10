#include "video_handler.hpp"

#include "header_text.hpp"
#include "system_path.hpp"
#include "video_path.hpp"

#include <cerrno>

namespace lumora::proxy {

Reply VideoHandler::handle(const HttpRequest& request, const std::string& path, std::string_view rawQuery,
                           Log::Batch& log) const
{
    _logRequest(request, path, log);
    return _serveVideo(request, path, rawQuery, log);
}

void VideoHandler::_logRequest(const HttpRequest& request, const std::string& path, Log::Batch& log)
{
    std::string line = "[Request] Method: ";
    line += request.method_string();
    line += ", URL.Path: ";
    line += path;
    line += ", Headers: ";
    line += header_text::mapText(request.base());
    log.add(line);
}

Reply VideoHandler::_serveVideo(const HttpRequest& request, const std::string& path, std::string_view rawQuery,
                                Log::Batch& log) const
{
    VideoPath target = VideoPath::map(path, _folder, _prefix);
    log.add("[Processing] URL.Path: " + path + ", Relative Path: " + target.relativePath
            + ", File Path: " + target.filePath);
    // A NUL cannot be part of a file name: no file answers to such a path.
    if (target.climbsOut || target.filePath.find('\0') != std::string::npos) {
        return Reply::error(400, "invalid URL path");
    }
    if (int error = system_path::status(target.filePath); error == ENOENT || error == ENAMETOOLONG) {
        log.add("[Error] File not found: " + target.filePath);
        return Reply::error(404, "File not found");
    }
    log.add("[Serving] File: " + target.filePath);
    return _responder.serve(request, path, rawQuery, target.filePath);
}

} // namespace lumora::proxy
