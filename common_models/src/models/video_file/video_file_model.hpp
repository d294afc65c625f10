#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "models/json_decoding.hpp"

namespace lumora {

// One video file: the library's record of a folder entry and the protocol's video object.
class VideoFileModel {
public:
    static constexpr const char* typeName = "VideoFileModel";

    struct Changes {
        std::optional<std::string> path;
        std::optional<std::int64_t> size;
        std::optional<double> duration;
        std::optional<std::string> thumbnail;
    };

    VideoFileModel() = default;
    VideoFileModel(std::string path, std::int64_t size, double duration = 0.0, std::string thumbnail = {});

    const std::string& path() const { return _path; }
    std::int64_t size() const { return _size; }
    double duration() const { return _duration; }
    const std::string& thumbnail() const { return _thumbnail; }

    // The last component of the path, with backslashes read as slashes and trailing slashes ignored.
    std::string name() const;
    // The size as users read it ("1.50 KB").
    std::string sizeText() const;

    VideoFileModel copyWith(const Changes& changes) const;
    Json toJson() const;
    // Fails with JsonDecodeError on a wrong member type; missing or null members take defaults.
    static VideoFileModel fromJson(const Json& json);

    bool operator==(const VideoFileModel&) const = default;
    std::size_t hash() const;
    std::string toString() const;

private:
    std::string _path;
    std::int64_t _size = 0;
    double _duration = 0.0;
    std::string _thumbnail;
};

} // namespace lumora

template <>
struct std::hash<lumora::VideoFileModel> {
    std::size_t operator()(const lumora::VideoFileModel& v) const { return v.hash(); }
};
