/*
 * Tests the JSON wire format of the message models: RoomModel with its list of VideoFileModel and
 * optional current video, and FileControl with an optional action and file. It also covers the
 * MessageModel envelope and the SocketAction names. Encodings are compared byte for byte through
 * dump(), so member order and number formatting matter. Decoding fills missing members with
 * defaults but throws JsonDecodeError on any wrong type. copyWith must tell an omitted field from
 * one set explicitly to nothing.
 */
#include <gtest/gtest.h>

#include "models/message/file_control/file_control.hpp"
#include "models/message/message_model.hpp"
#include "models/message/room/room_model.hpp"

using namespace lumora;

namespace {
// The two-argument VideoFileModel has duration 0, which encodes as 0.0; the second file passes
// 2.5. The room has no current video.
RoomModel sampleRoom()
{
    return RoomModel("1700000000000", "Living room", "http://192.168.1.5:40000/abc/video/",
                     {VideoFileModel("/v/a.mp4", 1024), VideoFileModel("/v/b.mkv", 7, 2.5)}, std::nullopt);
}
} // namespace

TEST(RoomModelJson, EncodesEveryMemberInOrderWithNullVideo)
{
    EXPECT_EQ(
        sampleRoom().toJson().dump(),
        R"({"room_id":"1700000000000","room_name":"Living room","link_to_videos":"http://192.168.1.5:40000/abc/video/",)"
        R"("video_files":[{"path":"/v/a.mp4","size":1024,"duration":0.0,"thumbnail":""},)"
        R"({"path":"/v/b.mkv","size":7,"duration":2.5,"thumbnail":""}],"video":null})");
}

TEST(RoomModelJson, DecodesEmptyObjectAsEmptyRoomAndRoundTrips)
{
    // An empty object decodes to the default room because every member may be absent on input.
    EXPECT_EQ(RoomModel::fromJson(Json::object()), RoomModel());
    // Setting a current video makes the round trip cover a non-null video member as well.
    const auto room = sampleRoom().copyWith({.videoFile = VideoFileModel("/v/a.mp4", 1024)});
    EXPECT_EQ(RoomModel::fromJson(Json::parse(room.toJson().dump())), room);
}

TEST(RoomModelJson, WrongTypesFailTheWholeRecord)
{
    // Each record has one member of the wrong type, from the top level down to a field of a nested
    // file, and any one of them fails the whole decode.
    for (const char* json : {R"({"room_id":1})", R"({"video_files":{}})", R"({"video_files":[1]})",
                             R"({"video_files":[{"path":5}]})", R"({"video":"x"})", R"({"video":{"size":"1"}})"})
        EXPECT_THROW(RoomModel::fromJson(Json::parse(json)), JsonDecodeError) << json;
}

TEST(RoomModelRecord, CopyWithTellsOmittedFromNothing)
{
    const auto withVideo = sampleRoom().copyWith({.videoFile = VideoFileModel("/v/a.mp4", 1024)});
    // Leaving videoFile out keeps the video, while passing an empty optional clears it.
    EXPECT_TRUE(withVideo.copyWith({.roomName = "x"}).videoFile().has_value());
    EXPECT_FALSE(withVideo.copyWith({.videoFile = std::optional<VideoFileModel>()}).videoFile().has_value());
    // The text form prints empty strings as nothing and an absent video as null.
    EXPECT_EQ(RoomModel().toString(),
              "RoomModel(roomId: , roomName: , linkToVideos: , videoFiles: [], videoFile: null)");
}

struct ControlCase {
    const char* json;
    std::optional<FileControlType> action;
    VideoFileModel file;
};

class FileControlDecode : public ::testing::TestWithParam<ControlCase> {};

TEST_P(FileControlDecode, ReadsActionAndFile)
{
    const auto control = FileControl::fromJson(Json::parse(GetParam().json));
    EXPECT_EQ(control, FileControl(GetParam().action, GetParam().file)) << control.toString();
}

// A null action or file decodes like a missing one. A file with only a path gets size 0, and
// unknown members such as "other" are ignored.
INSTANTIATE_TEST_SUITE_P(
    Json, FileControlDecode,
    ::testing::Values(ControlCase{"{}", std::nullopt, VideoFileModel()},
                      ControlCase{R"({"action":null,"file":null})", std::nullopt, VideoFileModel()},
                      ControlCase{R"({"action":"play","file":{"path":"/a"}})", FileControlType::play,
                                  VideoFileModel("/a", 0)},
                      ControlCase{R"({"action":"seek"})", FileControlType::seek, VideoFileModel()},
                      ControlCase{R"({"action":"stop","other":1})", FileControlType::stop, VideoFileModel()}));

TEST(FileControlJson, UnknownActionNamesTheValueAndTheSupportedOnes)
{
    // The message quotes the offending value as it appears, whether a wrong-case string or a
    // number, then lists the supported actions.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"action":"Play"})", "`Play` is not one of the supported values: play, pause, seek, stop"},
        {R"({"action":5})", "`5` is not one of the supported values: play, pause, seek, stop"},
    };
    for (const auto& [json, message] : cases) {
        try {
            FileControl::fromJson(Json::parse(json));
            ADD_FAILURE() << json;
        } catch (const JsonDecodeError& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
    // A file member that is an array instead of an object fails the decode.
    EXPECT_THROW(FileControl::fromJson(Json::parse(R"({"action":"play","file":[]})")), JsonDecodeError);
}

TEST(FileControlRecord, TextFormAndEncoding)
{
    const FileControl control(FileControlType::pause, VideoFileModel("/a", 1));
    EXPECT_EQ(control.toString(), "FileControl(action: FileControlType.pause, file: VideoFileModel(path: /a, size: 1, "
                                  "duration: 0.0, thumbnail: ))");
    EXPECT_EQ(FileControl::fromJson(control.toJson()), control);
    // A default FileControl writes a null action but a full default file object rather than null.
    EXPECT_EQ(FileControl().toJson().dump(),
              R"({"action":null,"file":{"path":"","size":0,"duration":0.0,"thumbnail":""}})");
}

TEST(MessageModelJson, CreateRoomEnvelopeBytes)
{
    // The non-ASCII path is written unescaped in the dumped text.
    const RoomModel room("1", "r", "http://h:1/x/video/", {VideoFileModel("/ü.mp4", 3)}, std::nullopt);
    const MessageModel<RoomModel> envelope(SocketAction::createRoom, true, "", "", room);
    EXPECT_EQ(envelope.toJson([](const RoomModel& r) { return r.toJson(); }).dump(),
              R"({"action":"createRoom","success":true,"message":"","token":"","data":{"room_id":"1","room_name":"r",)"
              R"("link_to_videos":"http://h:1/x/video/","video_files":[{"path":"/ü.mp4","size":3,"duration":0.0,)"
              R"("thumbnail":""}],"video":null}})");
    // Without data the envelope writes "data":null.
    const MessageModel<RoomModel> empty(SocketAction::iceCandidate, false, "m", "t", std::nullopt);
    EXPECT_EQ(empty.toJson([](const RoomModel& r) { return r.toJson(); }).dump(),
              R"({"action":"iceCandidate","success":false,"message":"m","token":"t","data":null})");
    EXPECT_EQ(
        empty.toString(),
        "MessageModel<RoomModel>(action: SocketAction.iceCandidate, success: false, message: m, token: t, data: null)");
}

TEST(SocketActionText, ExactCaseSensitiveNames)
{
    // Every action round-trips through its JSON text, while a lower-case variant and the empty
    // string are not recognised.
    for (auto action : kSocketActions) EXPECT_EQ(socketActionFromJson(jsonText(action)), action);
    EXPECT_EQ(socketActionFromJson("createroom"), std::nullopt);
    EXPECT_EQ(socketActionFromJson(""), std::nullopt);
    EXPECT_EQ(toString(SocketAction::controlVideoFile), "SocketAction.controlVideoFile");
    EXPECT_EQ(std::string(kHeartbeatText).size(), 15u);
    // Parsing and dumping reproduces the heartbeat text, so it is already in the compact form
    // dump() writes.
    EXPECT_EQ(Json::parse(kHeartbeatText).dump(), kHeartbeatText);
}
