#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace lumora_media_probe {

// Reads one video file with FFmpeg's libraries: its length, container, streams and, when asked, a
// small JPEG picture from about a tenth of the way in. Only the given file is ever opened: the
// demuxer reads it through a descriptor of ours and every attempt to open anything else (playlists,
// references to other files, other protocols) is refused.
class MediaReader {
public:
    // Width of the thumbnails; the height follows the picture's shape.
    static constexpr int kThumbnailWidth = 320;

    // The details as one JSON object: {"ok":true,"duration":…,"container":…,"video":…,"audio":[…],
    // "subtitles":[…],"thumbnail":bool}, or {"ok":false,"error":"…"} when the file cannot be read.
    // The thumbnail is written to `thumbnailPath` (through a temporary name beside it) unless that
    // is empty.
    nlohmann::ordered_json read(const std::string& path, const std::string& thumbnailPath) const;
};

} // namespace lumora_media_probe
