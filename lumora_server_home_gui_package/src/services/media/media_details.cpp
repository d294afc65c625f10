/*
 * Converts `MediaDetails` to and from three JSON forms: the helper's answer, the compact stored
 * form of the cache, and the web form. Both the answer and the stored form are read through
 * `readMembers`. It takes each member only when its JSON type fits and otherwise keeps the
 * default, so a malformed member never throws. `toStored` writes every member, while `toJson`
 * leaves out empty texts, "und" languages and empty track lists. `lengthText` turns the duration
 * into clock form.
 */
#include "services/media/media_details.hpp"

#include <cmath>
#include <cstdio>

namespace lumora {

namespace {

using PlainJson = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

std::string text(const PlainJson& object, const char* key)
{
    const auto found = object.find(key);
    // A missing key or a value of another type gives an empty string rather than an exception.
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

int number(const PlainJson& object, const char* key)
{
    const auto found = object.find(key);
    // Only integers count: 2.5 or "2" gives 0.
    return found != object.end() && found->is_number_integer() ? found->get<int>() : 0;
}

bool flag(const PlainJson& object, const char* key)
{
    const auto found = object.find(key);
    // Only a JSON `true` counts; 1 or "true" gives false.
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

void putText(OrderedJson& object, const char* key, const std::string& value)
{
    // Empty texts and "und" languages are left out of the object.
    if (!value.empty() && value != "und") object[key] = value;
}

// Reads the members both the helper's answer and the stored form share.
MediaDetails readMembers(const PlainJson& object, MediaDetails::State state)
{
    MediaDetails details;
    details.state = state;
    if (const auto found = object.find("duration"); found != object.end() && found->is_number()) {
        const double seconds = found->get<double>();
        // A negative, NaN or infinite length leaves the duration unset.
        if (std::isfinite(seconds) && seconds >= 0) details.duration = seconds;
    }
    details.container = text(object, "container");
    if (const auto found = object.find("video"); found != object.end() && found->is_object()) {
        // Missing picture fields are empty or 0; the picture itself is set whenever "video" is an
        // object.
        details.video = MediaDetails::Video{text(*found, "codec"), text(*found, "profile"), number(*found, "width"),
                                            number(*found, "height")};
    }
    if (const auto found = object.find("audio"); found != object.end() && found->is_array()) {
        for (const auto& track : *found) {
            // Tracks that are not objects are skipped; the rest keep their order.
            if (!track.is_object()) continue;
            details.audio.push_back(
                {text(track, "codec"), number(track, "channels"), text(track, "language"), text(track, "title")});
        }
    }
    if (const auto found = object.find("subtitles"); found != object.end() && found->is_array()) {
        for (const auto& track : *found) {
            if (!track.is_object()) continue;
            details.subtitles.push_back(
                {text(track, "codec"), flag(track, "text"), text(track, "language"), text(track, "title")});
        }
    }
    details.hasThumbnail = flag(object, "thumbnail");
    return details;
}

} // namespace

MediaDetails MediaDetails::fromHelperAnswer(const PlainJson& answer)
{
    // Anything but an object with "ok": true is unknown, whatever else it holds.
    if (!answer.is_object() || !flag(answer, "ok")) return unknown();
    return readMembers(answer, State::ready);
}

const char* MediaDetails::stateName(State state)
{
    switch (state) {
    case State::ready: return "ready";
    case State::unknown: return "unknown";
    // `pending` leaves the switch for the return below, which also covers any value outside the
    // enum.
    case State::pending: break;
    }
    return "pending";
}

OrderedJson MediaDetails::toJson(const std::string& thumbnailUrl) const
{
    OrderedJson object = OrderedJson::object();
    object["state"] = stateName(state);
    // Unlike the texts, "duration" is always present, null when not known.
    object["duration"] = duration ? OrderedJson(*duration) : OrderedJson(nullptr);
    putText(object, "container", container);
    if (video) {
        // The codec is written even when empty; the profile only when it says something.
        OrderedJson picture = {{"codec", video->codec}};
        putText(picture, "profile", video->profile);
        picture["width"] = video->width;
        picture["height"] = video->height;
        object["video"] = std::move(picture);
    } else {
        object["video"] = nullptr;
    }
    if (!audio.empty()) {
        OrderedJson tracks = OrderedJson::array();
        for (const auto& track : audio) {
            OrderedJson item = {{"codec", track.codec}, {"channels", track.channels}};
            putText(item, "language", track.language);
            putText(item, "title", track.title);
            tracks.push_back(std::move(item));
        }
        object["audio"] = std::move(tracks);
    }
    if (!subtitles.empty()) {
        OrderedJson tracks = OrderedJson::array();
        for (const auto& track : subtitles) {
            OrderedJson item = {{"codec", track.codec}, {"text", track.text}};
            putText(item, "language", track.language);
            putText(item, "title", track.title);
            tracks.push_back(std::move(item));
        }
        object["subtitles"] = std::move(tracks);
    }
    object["thumbnail"] = thumbnailUrl.empty() ? OrderedJson(nullptr) : OrderedJson(thumbnailUrl);
    return object;
}

std::string MediaDetails::toStored() const
{
    OrderedJson object = {{"state", stateName(state)}};
    if (duration) object["duration"] = *duration;
    // The container and both track arrays are written even when empty; only the duration and
    // picture are left out when unset.
    object["container"] = container;
    if (video)
        object["video"] = {
            {"codec", video->codec}, {"profile", video->profile}, {"width", video->width}, {"height", video->height}};
    object["audio"] = OrderedJson::array();
    for (const auto& track : audio)
        object["audio"].push_back({{"codec", track.codec},
                                   {"channels", track.channels},
                                   {"language", track.language},
                                   {"title", track.title}});
    object["subtitles"] = OrderedJson::array();
    for (const auto& track : subtitles)
        object["subtitles"].push_back(
            {{"codec", track.codec}, {"text", track.text}, {"language", track.language}, {"title", track.title}});
    object["thumbnail"] = hasThumbnail;
    // Compact, non-ASCII kept as is, and invalid UTF-8 replaced by U+FFFD rather than throwing.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<MediaDetails> MediaDetails::fromStored(const std::string& stored)
{
    // No callback and no exceptions: text that does not parse gives a discarded value.
    const PlainJson object = PlainJson::parse(stored, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    const std::string state = text(object, "state");
    // An "unknown" entry keeps no members; "pending" or anything else is not a valid entry.
    if (state == "ready") return readMembers(object, State::ready);
    if (state == "unknown") return unknown();
    return std::nullopt;
}

std::string MediaDetails::lengthText() const
{
    if (state == State::pending) return {};
    if (state == State::unknown || !duration) return "unknown length";
    // Example: 3723.4 rounds to 3723, giving "1:02:03"; 245 gives "4:05".
    const long long total = std::llround(*duration);
    char buffer[32];
    if (total >= 3600)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", total / 60, total % 60);
    return buffer;
}

} // namespace lumora
