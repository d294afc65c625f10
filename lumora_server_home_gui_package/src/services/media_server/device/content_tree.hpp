#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "services/media_server/tv_library.hpp"

namespace lumora {

// The TV media server's objects made of one library: the root with "Folders" (the tree as it is
// on disk), "All videos" (by title, in letters beyond kLetterSplit), "Recently added" and
// "Continue watching" (what was left half-watched, most recently watched first), and
// where each video appears. Object IDs are stable across restarts: they are made of the relative
// paths, percent-encoded. Built off the event loop; immutable once built.
// The IDs: docs/protocols/tv-media-server.md.
class ContentTree {
public:
    static constexpr std::size_t kLetterSplit = 500;
    static constexpr std::size_t kRecentCount = 50;
    static constexpr std::size_t kContinueCount = 50;
    static constexpr const char* kRootId = "0";
    static constexpr const char* kFoldersId = "F";
    static constexpr const char* kAllId = "A";
    static constexpr const char* kRecentId = "R";
    static constexpr const char* kContinueId = "C";

    struct Video {
        TvLibrary::Video file;
        // The file name without its extension, dots and underscores as spaces; valid UTF-8.
        std::string title;
        std::string foldedTitle;
        // The percent-encoded relative path: the video's part of item IDs and URLs.
        std::string key;
        // Where it was left, when known.
        std::optional<PlaybackProgress> progress;
    };
    struct Container {
        std::string id;
        std::string parentId; // "-1" for the root
        std::string title;
        std::vector<std::size_t> containers;
        std::vector<std::size_t> videos;
        std::uint32_t updateId = 0;
        std::uint64_t fingerprint = 0;
        std::size_t childCount() const { return containers.size() + videos.size(); }
    };
    struct Item {
        std::size_t container;
        std::size_t video;
    };

    // `previous` (the tree this one replaces) keeps the update IDs of containers that did not
    // change; the first tree's update IDs start at `firstUpdateId`.
    ContentTree(const TvLibrary& library, const ContentTree* previous, std::uint32_t firstUpdateId);

    std::uint32_t systemUpdateId() const { return _systemUpdateId; }
    // The containers whose children changed since `previous`, with their new update IDs.
    const std::vector<std::size_t>& changedContainers() const { return _changed; }

    const Container* container(std::string_view id) const;
    std::optional<Item> item(std::string_view id) const;
    const Container& containerAt(std::size_t index) const { return _containers[index]; }
    const Video& videoAt(std::size_t index) const { return _videos[index]; }
    std::size_t videoCount() const { return _videos.size(); }
    // The video's ID inside `container`.
    std::string itemId(const Container& container, std::size_t video) const;
    const Video* videoByKey(std::string_view key) const;
    // Every video whose title contains `needle` (case folded), in title order.
    std::vector<std::size_t> titleContains(std::string_view needle) const;
    const Container& allVideos() const { return _containers[_allIndex]; }
    // The videos in title order, for a search.
    const std::vector<std::size_t>& byTitle() const { return _byTitle; }

    // The whole seconds to resume a video from; 0 when watched or not started.
    static std::int64_t resumeSeconds(const PlaybackProgress& progress);
    static std::string percentEncoded(std::string_view bytes);
    static std::optional<std::string> percentDecoded(std::string_view text);
    static std::string tidyTitle(std::string_view fileName);
    // Invalid UTF-8 sequences become U+FFFD, control characters spaces: an XML-safe text.
    static std::string validUtf8(std::string_view bytes);
    static std::string folded(std::string_view text);

private:
    std::size_t _add(std::string id, std::string parentId, std::string title);
    std::size_t _folder(const std::string& relativeFolder);
    void _fingerprints();

    std::vector<Video> _videos;
    std::vector<Container> _containers;
    std::unordered_map<std::string, std::size_t> _containerById;
    std::unordered_map<std::string, std::size_t> _folderByPath;
    std::unordered_map<std::string, std::size_t> _videoByKey;
    std::vector<std::size_t> _byTitle;
    std::vector<std::size_t> _changed;
    std::size_t _allIndex = 0;
    std::uint32_t _systemUpdateId = 0;
};

} // namespace lumora
