#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// A playback command for one video. The JSON text of each value is its name.
enum class FileControlType { play, pause, seek, stop };

inline constexpr std::array<FileControlType, 4> kFileControlTypes = {FileControlType::play, FileControlType::pause,
                                                                     FileControlType::seek, FileControlType::stop};

std::string_view jsonText(FileControlType type);
std::optional<FileControlType> fileControlTypeFromJson(std::string_view text);
// "FileControlType.play"
std::string toString(FileControlType type);

} // namespace lumora
