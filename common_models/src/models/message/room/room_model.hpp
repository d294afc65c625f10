#pragma once

#include <optional>
#include <string>
#include <vector>

#include "models/json_decoding.hpp"
#include "models/video_file/video_file_model.hpp"
#include "utils/copy_with.hpp"

namespace lumora {

// A client's room: who it is, the base URL of the videos, the list of videos and the chosen one.
// The default value is the empty room a session holds before its first createRoom.
class RoomModel {
public:
    static constexpr const char* typeName = "RoomModel";

    struct Changes {
        std::optional<std::string> roomId;
        std::optional<std::string> roomName;
        std::optional<std::string> linkToVideos;
        std::optional<std::vector<VideoFileModel>> videoFiles;
        Nullable<VideoFileModel> videoFile;
    };

    RoomModel() = default;
    RoomModel(std::string roomId, std::string roomName, std::string linkToVideos,
              std::vector<VideoFileModel> videoFiles, std::optional<VideoFileModel> videoFile);

    const std::string& roomId() const { return _roomId; }
    const std::string& roomName() const { return _roomName; }
    const std::string& linkToVideos() const { return _linkToVideos; }
    const std::vector<VideoFileModel>& videoFiles() const { return _videoFiles; }
    const std::optional<VideoFileModel>& videoFile() const { return _videoFile; }

    RoomModel copyWith(const Changes& changes) const;
    // Every member is written; "video" is null when no video is chosen.
    Json toJson() const;
    static RoomModel fromJson(const Json& json);

    bool operator==(const RoomModel&) const = default;
    std::size_t hash() const;
    std::string toString() const;

private:
    std::string _roomId;
    std::string _roomName;
    std::string _linkToVideos;
    std::vector<VideoFileModel> _videoFiles;
    std::optional<VideoFileModel> _videoFile;
};

} // namespace lumora
