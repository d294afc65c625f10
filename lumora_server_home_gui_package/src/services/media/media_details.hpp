#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumora {

// What is known of one video file's contents: its length, container, picture and sound and
// subtitle tracks, and whether a thumbnail was made. Read by the media helper program; "pending"
// until it has answered, "unknown" when it could not read the file (broken, hostile, too slow).
struct MediaDetails {
    enum class State { pending, ready, unknown };

    struct Video {
        std::string codec;
        std::string profile;
        int width = 0;
        int height = 0;
        bool operator==(const Video&) const = default;
    };
    struct Audio {
        std::string codec;
        int channels = 0;
        std::string language;
        std::string title;
        bool operator==(const Audio&) const = default;
    };
    struct Subtitle {
        std::string codec;
        // Text (SubRip, ASS, WebVTT…) rather than pictures (PGS, VobSub…).
        bool text = false;
        std::string language;
        std::string title;
        bool operator==(const Subtitle&) const = default;
    };

    State state = State::pending;
    std::optional<double> duration;
    std::string container;
    std::optional<Video> video;
    std::vector<Audio> audio;
    std::vector<Subtitle> subtitles;
    bool hasThumbnail = false;

    bool operator==(const MediaDetails&) const = default;

    static MediaDetails pending() { return {}; }
    static MediaDetails unknown() { return {.state = State::unknown}; }
    // From one answer of the helper ({"ok":true,…} or {"ok":false,…}); anything malformed is unknown.
    static MediaDetails fromHelperAnswer(const nlohmann::json& answer);

    // The web routes' form (documented in media_routes.hpp); `thumbnailUrl` is null when empty.
    // Members that say nothing (empty texts, "und" languages, no tracks) are left out.
    nlohmann::ordered_json toJson(const std::string& thumbnailUrl) const;
    // The cache's form: everything but the state, which a cached entry always has.
    std::string toStored() const;
    static std::optional<MediaDetails> fromStored(const std::string& text);

    static const char* stateName(State state);
    // "1:02:03" or "4:05"; "unknown length" when unknown, empty while pending.
    std::string lengthText() const;
    std::string toString() const { return toStored(); }
};

} // namespace lumora
