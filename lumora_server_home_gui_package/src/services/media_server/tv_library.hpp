#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/progress/progress_store.hpp"

namespace lumora {

// What the TV media server is told about the library: the only input it has. Paths relative to
// the chosen folder are '/'-separated byte strings (a name need not be UTF-8); the absolute paths
// are where the bytes are read from. Nothing outside this list is ever served.
// The server's objects and URLs: docs/protocols/tv-media-server.md.
struct TvLibrary {
    struct Subtitle {
        // A text file to serve as it is (a SubRip file beside the video); empty for a track of
        // the video itself.
        std::string file;
        std::string language;
        // A text subtitle track of the container (FFmpeg's "0:s:<track>", counted among its
        // subtitle streams), converted to SubRip when asked for; -1 for a file.
        int track = -1;
        bool operator==(const Subtitle&) const = default;
    };
    struct Video {
        std::string relativePath;
        std::string absolutePath;
        std::uint64_t size = 0;
        // Milliseconds since the epoch; 0 when unknown (the server then reads them from the disk).
        std::int64_t modified = 0;
        // When the file arrived in the folder (the later of its modification and change times).
        std::int64_t added = 0;
        // Seconds; unknown until the media details are read.
        std::optional<double> duration;
        int width = 0;
        int height = 0;
        std::string container; // "matroska", "mov,mp4,m4a,3gp,3g2,mj2", … as the media helper names it
        std::string videoCodec; // "h264", "hevc", …
        std::string audioCodec; // the first sound track's
        int audioChannels = 0;
        // A JPEG picture of the video; empty when none.
        std::string thumbnailFile;
        // The SubRip files beside it, then its own text tracks.
        std::vector<Subtitle> subtitles;
    };

    // Grows with every change; the server's SystemUpdateID follows it.
    std::uint64_t version = 0;
    // Folders without videos, which only this list names ('/'-separated, relative); folders
    // holding videos need not be listed.
    std::vector<std::string> folders;
    std::vector<Video> videos;
    // Where videos were left, most recently watched first; those of videos not listed above are
    // not shown.
    std::vector<PlaybackProgress> progress;
};

// One of a video's own subtitle tracks as SubRip, made by the app (an FFmpeg child, counted with
// the streams) for the TV media server, which asks from its own thread for a client's request.
struct TvSubtitleAnswer {
    enum class Outcome { converted, busy, failed } outcome = Outcome::failed;
    std::string text;
    // Why it failed, for the log.
    std::string reason;
};
// `done` is called once, from any thread.
using TvSubtitleConversion = std::function<void(const std::string& videoFile, int track, const std::string& client,
                                                std::function<void(TvSubtitleAnswer)> done)>;

} // namespace lumora
