#pragma once

#include <optional>
#include <string>

#include "models/enums/file_control_type.hpp"
#include "models/json_decoding.hpp"
#include "models/video_file/video_file_model.hpp"
#include "utils/copy_with.hpp"

namespace lumora {

// A playback command: what to do (or nothing) and with which video.
class FileControl {
public:
    static constexpr const char* typeName = "FileControl";

    struct Changes {
        Nullable<FileControlType> action;
        std::optional<VideoFileModel> file;
    };

    FileControl() = default;
    FileControl(std::optional<FileControlType> action, VideoFileModel file);

    const std::optional<FileControlType>& action() const { return _action; }
    const VideoFileModel& file() const { return _file; }

    FileControl copyWith(const Changes& changes) const;
    Json toJson() const;
    // An "action" outside play/pause/seek/stop fails with
    // "`<value>` is not one of the supported values: play, pause, seek, stop".
    static FileControl fromJson(const Json& json);

    bool operator==(const FileControl&) const = default;
    std::size_t hash() const;
    std::string toString() const;

private:
    std::optional<FileControlType> _action;
    VideoFileModel _file;
};

} // namespace lumora
