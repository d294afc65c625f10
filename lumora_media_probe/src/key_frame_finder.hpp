#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace lumora_media_probe {

// Finds where a stream of a file from a given time has to begin: the last key frame of its first
// video stream at or before that time, as `ffmpeg -ss` counts time (from the file's own start).
// The app asks this of a helper that is already running instead of starting ffprobe for every
// point a viewer seeks to. Only the file's index is trusted: a demuxer without one (MPEG-TS, raw
// streams) would land somewhere near the time, so the answer is then "unknown" and the app asks
// ffprobe, which lists the packets around the time.
class KeyFrameFinder {
public:
    // {"ok":true,"keyFrame":K,"duration":D} (seconds; D null when not known),
    // {"ok":true,"keyFrame":"unknown","duration":D} when the file has no usable index, or
    // {"ok":false,"error":"…"} when it cannot be read.
    nlohmann::ordered_json find(const std::string& path, double start) const;
};

} // namespace lumora_media_probe
