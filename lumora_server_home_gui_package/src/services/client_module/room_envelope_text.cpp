#include "services/client_module/room_envelope_text.hpp"

#include <optional>
#include <vector>

#include "utils/text_form.hpp"

namespace lumora {

namespace {

struct EncodedList {
    RoomModel::SharedVideoFiles files;
    std::string text;
};

// Rooms of one server share one list: it is encoded once, then found again by identity.
const std::string& listText(const RoomModel::SharedVideoFiles& files)
{
    thread_local std::optional<EncodedList> last;
    if (!last || (last->files != files && *last->files != *files)) {
        Json list = Json::array();
        for (const auto& file : *files) list.push_back(file.toJson());
        last = EncodedList{files, compactJson(list)};
    }
    last->files = files;
    return last->text;
}

} // namespace

std::string roomEnvelopeText(const MessageModel<RoomModel>& message)
{
    if (!message.data()) return compactJson(message.toJson([](const RoomModel& room) { return room.toJson(); }));
    // The envelope with an empty list, then the list's text in its place. Inside JSON strings every
    // quotation mark is escaped, so the first unescaped `"video_files":[]` is the member itself.
    const std::string skeleton = compactJson(message.toJson(
        [](const RoomModel& room) { return room.copyWith({.videoFiles = std::vector<VideoFileModel>()}).toJson(); }));
    static const std::string member = R"("video_files":[])";
    const auto at = skeleton.find(member);
    const std::string& list = listText(message.data()->sharedVideoFiles());
    std::string text;
    text.reserve(skeleton.size() + list.size());
    text.append(skeleton, 0, at + member.size() - 2).append(list).append(skeleton, at + member.size());
    return text;
}

} // namespace lumora
