/*
 * Converts FileControl to and from its JSON object and gives its hash and text form. fromJson
 * checks the action against kFileControlTypes and passes the nested file to
 * VideoFileModel::fromJson. Any failure there propagates as an exception, so no object is
 * returned.
 */
#include "models/message/file_control/file_control.hpp"

#include "utils/hashing.hpp"
#include "utils/text_form.hpp"

namespace lumora {

FileControl::FileControl(std::optional<FileControlType> action, VideoFileModel file)
    : _action(action), _file(std::move(file))
{
}

FileControl FileControl::copyWith(const Changes& changes) const
{
    return FileControl(changed(changes.action, _action), changed(changes.file, _file));
}

Json FileControl::toJson() const
{
    Json json = Json::object();
    // An absent action is written as an explicit null, not omitted.
    json["action"] = _action ? Json(std::string(jsonText(*_action))) : Json(nullptr);
    json["file"] = _file.toJson();
    return json;
}

FileControl FileControl::fromJson(const Json& json)
{
    using namespace json_decoding;
    requireObject(json, typeName);
    std::optional<FileControlType> action;
    if (const Json* value = find(json, "action")) {
        if (value->is_string()) action = fileControlTypeFromJson(value->get_ref<const std::string&>());
        // A present action that is not a string, such as 3, also ends up here and is shown as
        // compact JSON in the message.
        if (!action) {
            std::string supported;
            for (auto type : kFileControlTypes) {
                if (!supported.empty()) supported += ", ";
                supported += jsonText(type);
            }
            const std::string shown = value->is_string() ? value->get<std::string>() : compactJson(*value);
            throw JsonDecodeError("`" + shown + "` is not one of the supported values: " + supported);
        }
    }
    VideoFileModel file;
    if (const Json* value = find(json, "file")) file = VideoFileModel::fromJson(*value);
    return FileControl(action, std::move(file));
}

std::size_t FileControl::hash() const
{
    // -1 marks an absent action and differs from every enumerator's cast value, which starts at 0.
    return hashFields(_action ? static_cast<int>(*_action) : -1, _file.hash());
}

std::string FileControl::toString() const
{
    return "FileControl(action: " + textOf(_action) + ", file: " + _file.toString() + ")";
}

} // namespace lumora
