#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumora {

// The whole folder tree as the library read it at one moment: every folder below the chosen one
// and every video in them. Paths are relative to the chosen folder, '/'-separated, "" for the
// chosen folder itself. Never changed once published; folders unchanged between two snapshots
// are shared.
struct LibraryTreeSnapshot {
    struct Video {
        std::string path;
        std::int64_t size = 0;
        // Milliseconds since the epoch: the file's modification time, and when it arrived in its
        // folder (the later of its modification and status change times).
        std::int64_t modified = 0;
        std::int64_t added = 0;
        bool operator==(const Video&) const = default;
        std::string_view name() const;
    };
    struct Folder {
        std::string path;
        // The sub-folders' paths and the videos, both in natural order of their names.
        std::vector<std::string> folders;
        std::vector<Video> videos;
        bool operator==(const Folder&) const = default;
        std::string_view name() const;
    };
    // What a folder holds at any depth.
    struct Summary {
        std::size_t videos = 0;
        std::int64_t newest = 0;
    };

    // Grows with every snapshot published for the chosen folder.
    std::uint64_t version = 0;
    // The chosen folder's path.
    std::string root;
    // False while the chosen folder is not there (nothing is listed then).
    bool available = true;
    std::unordered_map<std::string, std::shared_ptr<const Folder>> folders;
    std::unordered_map<std::string, Summary> summaries;
    // Every video, in natural order of their paths (into `folders`, sorted by the reader).
    std::vector<const Video*> all;

    const Folder* folder(std::string_view path) const;
    const Video* video(std::string_view path) const;
    Summary summary(std::string_view path) const;
    std::size_t videoCount() const { return summary("").videos; }
    // Every video, in natural order of their paths.
    const std::vector<const Video*>& allVideos() const { return all; }
    // Fills `all` from `folders`.
    void sortAll();
    // The absolute path of the video at `path` (links as they were followed), or "" when the tree
    // has no such video.
    std::string absolutePath(std::string_view path) const;
};

} // namespace lumora
