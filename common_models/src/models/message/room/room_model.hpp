#pragma once

#include <memory>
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
    using VideoFiles = std::vector<VideoFileModel>;
    // The video list is shared, never changed: every room of a server holds the same list.
    using SharedVideoFiles = std::shared_ptr<const VideoFiles>;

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
    // A room holding `videoFiles` itself rather than a copy.
    static RoomModel sharingFiles(std::string roomId, std::string roomName, std::string linkToVideos,
                                  SharedVideoFiles videoFiles, std::optional<VideoFileModel> videoFile);

    const std::string& roomId() const { return _roomId; }
    const std::string& roomName() const { return _roomName; }
    const std::string& linkToVideos() const { return _linkToVideos; }
    const VideoFiles& videoFiles() const { return *_videoFiles; }
    const SharedVideoFiles& sharedVideoFiles() const { return _videoFiles; }
    const std::optional<VideoFileModel>& videoFile() const { return _videoFile; }

    RoomModel copyWith(const Changes& changes) const;
    // Every member is written; "video" is null when no video is chosen.
    Json toJson() const;
    static RoomModel fromJson(const Json& json);

    bool operator==(const RoomModel& other) const;
    std::size_t hash() const;
    std::string toString() const;

private:
    struct Shared {};
    RoomModel(Shared, std::string roomId, std::string roomName, std::string linkToVideos, SharedVideoFiles videoFiles,
              std::optional<VideoFileModel> videoFile);

    std::string _roomId;
    std::string _roomName;
    std::string _linkToVideos;
    static const SharedVideoFiles& _noFiles();

    SharedVideoFiles _videoFiles = _noFiles();
    std::optional<VideoFileModel> _videoFile;
};

} // namespace lumora
