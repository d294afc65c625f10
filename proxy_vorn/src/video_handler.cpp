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
    thread_local std::string headers;
    headers.clear();
    header_text::appendMapText(headers, request.base());
    log.add({"[Request] Method: ", request.method_string(), ", URL.Path: ", path, ", Headers: ", headers});
    if (headers.capacity() > std::size_t{16} * 1024) headers = {};
}

Reply VideoHandler::_serveVideo(const HttpRequest& request, const std::string& path, std::string_view rawQuery,
                                Log::Batch& log) const
{
    VideoPath target = VideoPath::map(path, _folder, _prefix);
    log.add(
        {"[Processing] URL.Path: ", path, ", Relative Path: ", target.relativePath, ", File Path: ", target.filePath});
    // A NUL cannot be part of a file name: no file answers to such a path.
    if (target.climbsOut || target.filePath.find('\0') != std::string::npos) {
        return Reply::error(400, "invalid URL path");
    }
    // Opening answers whether the file exists as well as a status would, and the file is needed
    // open anyway: one look-up of the path instead of two.
    FileHandle file;
    const int error = system_path::open(target.filePath, file);
    if (error == ENOENT || error == ENAMETOOLONG) {
        log.add({"[Error] File not found: ", target.filePath});
        return Reply::error(404, "File not found");
    }
    log.add({"[Serving] File: ", target.filePath});
    return _responder.serve(request, path, rawQuery, target.filePath, std::move(file), error);
}

} // namespace lumora::proxy
