/*
 * Holds one video file's path, size, duration and thumbnail, and derives from them a display name,
 * a size text, JSON, a hash and a log line. copyWith and fromJson both rebuild through the
 * four-argument constructor.
 */
#include "models/video_file/video_file_model.hpp"

#include <algorithm>

#include "utils/copy_with.hpp"
#include "utils/extensions/number_extensions.hpp"
#include "utils/hashing.hpp"
#include "utils/text_form.hpp"

namespace lumora {

VideoFileModel::VideoFileModel(std::string path, std::int64_t size, double duration, std::string thumbnail)
    : _path(std::move(path)), _size(size), _duration(duration), _thumbnail(std::move(thumbnail))
{
}

std::string VideoFileModel::name() const
{
    // A backslash separates only in a Windows path (one without '/'): in the server's paths it is part
    // of a file's name.
    std::string path = _path;
    // Example: "C:\v\a.mp4" becomes "C:/v/a.mp4" and names "a.mp4", while "/srv/a\b.mp4" keeps its
    // backslash and names "a\b.mp4".
    if (path.find('/') == std::string::npos) std::replace(path.begin(), path.end(), '\\', '/');
    while (!path.empty() && path.back() == '/') path.pop_back();
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string VideoFileModel::sizeText() const
{
    return FileSizeExt::asFileSize(_size);
}

VideoFileModel VideoFileModel::copyWith(const Changes& changes) const
{
    return VideoFileModel(changed(changes.path, _path), changed(changes.size, _size),
                          changed(changes.duration, _duration), changed(changes.thumbnail, _thumbnail));
}

Json VideoFileModel::toJson() const
{
    // These keys are the ones fromJson reads back, so a file survives a round trip through JSON.
    Json json = Json::object();
    json["path"] = _path;
    json["size"] = _size;
    json["duration"] = _duration;
    json["thumbnail"] = _thumbnail;
    return json;
}

VideoFileModel VideoFileModel::fromJson(const Json& json)
{
    using namespace json_decoding;
    requireObject(json, typeName);
    return VideoFileModel(readString(json, "path"), readInteger(json, "size"), readDouble(json, "duration"),
                          readString(json, "thumbnail"));
}

std::size_t VideoFileModel::hash() const
{
    // Hashes the same four fields that the defaulted operator== compares, in the same order, so
    // equal files hash alike.
    return hashFields(_path, _size, _duration, _thumbnail);
}

std::string VideoFileModel::toString() const
{
    // The duration goes through doubleText, so a whole length prints as "5.0" rather than "5".
    return "VideoFileModel(path: " + _path + ", size: " + textOf(_size) + ", duration: " + textOf(_duration)
           + ", thumbnail: " + _thumbnail + ")";
}

} // namespace lumora
