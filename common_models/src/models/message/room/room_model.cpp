/*
 * Builds, compares, encodes and decodes RoomModel, whose video file list is held behind a shared
 * pointer to a const vector. The public constructor allocates a new list, while sharingFiles
 * adopts a given one. Both, like copyWith, go through the Shared-tagged constructor, which
 * replaces a null list with one static empty list. copyWith reuses the current list unless a new
 * one is supplied.
 */
#include "models/message/room/room_model.hpp"

#include "utils/hashing.hpp"
#include "utils/text_form.hpp"

namespace lumora {

RoomModel::RoomModel(std::string roomId, std::string roomName, std::string linkToVideos,
                     std::vector<VideoFileModel> videoFiles, std::optional<VideoFileModel> videoFile)
    : RoomModel(Shared(), std::move(roomId), std::move(roomName), std::move(linkToVideos),
                std::make_shared<const VideoFiles>(std::move(videoFiles)), std::move(videoFile))
{
}

RoomModel::RoomModel(Shared, std::string roomId, std::string roomName, std::string linkToVideos,
                     SharedVideoFiles videoFiles, std::optional<VideoFileModel> videoFile)
    : _roomId(std::move(roomId)),
      _roomName(std::move(roomName)),
      _linkToVideos(std::move(linkToVideos)),
      _videoFiles(videoFiles ? std::move(videoFiles) : SharedVideoFiles(_noFiles())),
      _videoFile(std::move(videoFile))
{
}

const RoomModel::SharedVideoFiles& RoomModel::_noFiles()
{
    // The function-local static is built once, on the first call, and is shared by every room
    // without files.
    static const SharedVideoFiles empty = std::make_shared<const VideoFiles>();
    return empty;
}

RoomModel RoomModel::sharingFiles(std::string roomId, std::string roomName, std::string linkToVideos,
                                  SharedVideoFiles videoFiles, std::optional<VideoFileModel> videoFile)
{
    return RoomModel(Shared(), std::move(roomId), std::move(roomName), std::move(linkToVideos), std::move(videoFiles),
                     std::move(videoFile));
}

bool RoomModel::operator==(const RoomModel& other) const
{
    return _roomId == other._roomId && _roomName == other._roomName && _linkToVideos == other._linkToVideos
           && (_videoFiles == other._videoFiles || *_videoFiles == *other._videoFiles)
           && _videoFile == other._videoFile;
}

RoomModel RoomModel::copyWith(const Changes& changes) const
{
    return RoomModel(Shared(), changed(changes.roomId, _roomId), changed(changes.roomName, _roomName),
                     changed(changes.linkToVideos, _linkToVideos),
                     changes.videoFiles ? std::make_shared<const VideoFiles>(*changes.videoFiles) : _videoFiles,
                     changed(changes.videoFile, _videoFile));
}

Json RoomModel::toJson() const
{
    Json files = Json::array();
    for (const auto& file : *_videoFiles) files.push_back(file.toJson());
    Json json = Json::object();
    json["room_id"] = _roomId;
    json["room_name"] = _roomName;
    json["link_to_videos"] = _linkToVideos;
    json["video_files"] = std::move(files);
    json["video"] = _videoFile ? _videoFile->toJson() : Json(nullptr);
    return json;
}

RoomModel RoomModel::fromJson(const Json& json)
{
    using namespace json_decoding;
    requireObject(json, typeName);
    std::vector<VideoFileModel> files;
    if (const Json* list = find(json, "video_files")) {
        // A non-list fails with, e.g., type 'object' is not a subtype of type 'List<dynamic>' in
        // "video_files". A null or missing member gives an empty list.
        if (!list->is_array())
            throw JsonDecodeError(std::string("type '") + list->type_name()
                                  + "' is not a subtype of type 'List<dynamic>' in \"video_files\"");
        files.reserve(list->size());
        // Any invalid element throws, so no partial room is returned.
        for (const auto& item : *list) files.push_back(VideoFileModel::fromJson(item));
    }
    std::optional<VideoFileModel> video;
    if (const Json* value = find(json, "video")) video = VideoFileModel::fromJson(*value);
    // Missing or null strings become empty.
    return RoomModel(readString(json, "room_id"), readString(json, "room_name"), readString(json, "link_to_videos"),
                     std::move(files), std::move(video));
}

std::size_t RoomModel::hash() const
{
    std::size_t files = 0;
    // Each file's hash is folded into the running value, so the result depends on the order of the
    // files.
    for (const auto& file : *_videoFiles) files = hashFields(files, file.hash());
    return hashFields(_roomId, _roomName, _linkToVideos, files, _videoFile ? _videoFile->hash() : 0);
}

std::string RoomModel::toString() const
{
    return "RoomModel(roomId: " + _roomId + ", roomName: " + _roomName + ", linkToVideos: " + _linkToVideos
           + ", videoFiles: " + textOf(*_videoFiles) + ", videoFile: " + textOf(_videoFile) + ")";
}

} // namespace lumora
