/*
 * Maps FileControlType values to their JSON names and back. The reverse lookup compares the text
 * with jsonText of each entry in kFileControlTypes.
 */
#include "models/enums/file_control_type.hpp"

namespace lumora {

std::string_view jsonText(FileControlType type)
{
    switch (type) {
    case FileControlType::play: return "play";
    case FileControlType::pause: return "pause";
    case FileControlType::seek: return "seek";
    case FileControlType::stop: return "stop";
    }
    // Reached only for a value outside the enumerators, giving an empty text.
    return {};
}

std::optional<FileControlType> fileControlTypeFromJson(std::string_view text)
{
    for (auto type : kFileControlTypes)
        if (jsonText(type) == text) return type;
    return std::nullopt;
}

std::string toString(FileControlType type)
{
    return "FileControlType." + std::string(jsonText(type));
}

} // namespace lumora
