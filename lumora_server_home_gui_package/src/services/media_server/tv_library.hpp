#pragma once

#include <cstdint>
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
        // A text file to serve as it is (a SubRip file beside the video).
        std::string file;
        std::string language;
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

} // namespace lumora
