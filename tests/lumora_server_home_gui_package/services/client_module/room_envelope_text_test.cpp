/*
 * Checks that roomEnvelopeText yields exactly the bytes of the generic path, the envelope's toJson
 * with each room encoded by RoomModel::toJson and compacted by compactJson. The cases cover
 * changing video lists, a missing room, and strings full of JSON punctuation.
 */
#include <gtest/gtest.h>

#include "services/client_module/room_envelope_text.hpp"
#include "utils/text_form.hpp"

using namespace lumora;

namespace {

// The reference encoding that every case is compared against byte for byte.
std::string generic(const MessageModel<RoomModel>& message)
{
    return compactJson(message.toJson([](const RoomModel& room) { return room.toJson(); }));
}

MessageModel<RoomModel> envelope(std::optional<RoomModel> room)
{
    // Every case has action createRoom, success true and an empty message and token, unless
    // copyWith replaces those texts afterwards.
    return MessageModel<RoomModel>(SocketAction::createRoom, true, "", "", std::move(room));
}

TEST(RoomEnvelopeText, IsByteForByteTheGenericEncodingAsTheListChanges)
{
    const std::vector<VideoFileModel> a = {VideoFileModel("/v/a.mkv", 1), VideoFileModel("/v/ß \"x\".mp4", 2, 1.5)};
    const std::vector<VideoFileModel> b = {VideoFileModel("/v/a.mkv", 1)};
    const std::vector<VideoFileModel> aWithOtherSize = {VideoFileModel("/v/a.mkv", 3), a[1]};
    // This string closes a JSON string, adds a video_files key and opens another string, so any
    // text put in unescaped would show as a mismatch.
    const std::string tricky = R"(","video_files":[],"x":")";
    // The lists run a, a, b, a with one size changed, empty, then a again, so equal lists, and
    // lists that differ only in a size, follow one another.
    const std::vector<MessageModel<RoomModel>> messages = {
        envelope(RoomModel("1", "Living room", "http://h/v/", a, a[1])),
        envelope(RoomModel("2", "Kitchen", "http://h/v/", a, std::nullopt)),
        envelope(RoomModel("3", tricky, tricky, b, VideoFileModel(tricky, 0))),
        envelope(RoomModel("4", "x", "http://h/v/", aWithOtherSize, std::nullopt)),
        envelope(RoomModel("5", "x", "http://h/v/", {}, std::nullopt)),
        envelope(RoomModel("6", "x", "http://h/v/", a, std::nullopt)),
        envelope(std::nullopt),
        envelope(RoomModel()).copyWith({.message = tricky, .token = tricky}),
    };
    for (const auto& message : messages) EXPECT_EQ(roomEnvelopeText(message), generic(message)) << generic(message);
}

} // namespace
