#pragma once

#include <optional>
#include <string_view>

#include <QCoro/QCoroTask>

#include "models/video_file/video_file_model.hpp"
#include "services/file_service/folder_entry.hpp"

namespace lumora {

// Turns folder entries into the video records the server offers.
class VideoFileExtension {
public:
    // True when the path's extension is one of the video extensions. The extension is the text
    // after the last "." of the whole path, lower-cased, or the whole path when no "." is followed
    // by anything; nothing else about the entry is examined.
    static bool isVideoFile(std::string_view path);

    // The record of a video entry (its size from the entry's status, no duration, no thumbnail),
    // or nothing when the entry is not a video or its status cannot be read (logged). Never fails.
    static QCoro::Task<std::optional<VideoFileModel>> videoFile(FolderEntry entry);
};

} // namespace lumora
