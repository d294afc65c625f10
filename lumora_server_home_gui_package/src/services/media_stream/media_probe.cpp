#include "services/media_stream/media_probe.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "services/media_stream/single_file_input.hpp"

namespace lumora {

namespace {

std::optional<double> secondsOf(const nlohmann::json& value)
{
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    try {
        std::size_t used = 0;
        const std::string text = value.get<std::string>();
        const double seconds = std::stod(text, &used);
        if (used != text.size() || !std::isfinite(seconds)) return std::nullopt;
        return seconds;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string textOf(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

int integerOf(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_number_integer() ? found->get<int>() : 0;
}

// The latest of `keyFrames` at or before `start`. Packet times are rounded to the millisecond by
// ffprobe, so a key frame asked for by the time an answer named is at or before its own time.
std::optional<double> latestAtOrBefore(const std::vector<double>& keyFrames, double start)
{
    std::optional<double> found;
    for (double at : keyFrames)
        if (at <= start + 0.0005 && (!found || at > *found)) found = at;
    return found;
}

} // namespace

QStringList MediaProbe::arguments(const QString& path, double start)
{
    // The file's length and start, and each stream's kind, codec, language, title and whether it
    // is a cover picture; for pictures their size, pixel format and rotation.
    const QString entries = "format=duration,start_time:stream=index,codec_type,codec_name,width,height,pix_fmt:"
                            "stream_tags=language,title:stream_disposition=attached_pic:stream_side_data=rotation";
    QStringList arguments = {"-v", "error", "-of", "json", "-show_entries", entries};
    // A few packets are listed too: a file cut short after its header has none. After a seek
    // the video's key frame comes first, with a few packets of other streams around it at most;
    // packets of every stream count towards the limit.
    arguments << "-show_entries"
              << "packet=stream_index,pts,pts_time,flags"
              << "-read_intervals" << (start > 0 ? QString::number(start, 'f', 6) : QString()) + "%+#200";
    arguments << SingleFileInput::arguments(path);
    return arguments;
}

std::optional<MediaProbe> MediaProbe::parse(const QByteArray& json)
{
    const auto document = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    MediaProbe probe;
    std::optional<double> startTime;
    if (const auto format = document.find("format"); format != document.end() && format->is_object()) {
        if (format->contains("duration")) probe._duration = secondsOf((*format)["duration"]);
        if (format->contains("start_time")) startTime = secondsOf((*format)["start_time"]);
    }
    if (const auto streams = document.find("streams"); streams != document.end() && streams->is_array()) {
        for (const auto& item : *streams) {
            if (!item.is_object() || !item.contains("index") || !item["index"].is_number_integer()) continue;
            Stream stream{.index = item["index"].get<int>(),
                          .type = textOf(item, "codec_type"),
                          .codec = textOf(item, "codec_name")};
            // A cover picture is no film: it has no key frames to start from.
            if (const auto disposition = item.find("disposition"); disposition != item.end() && disposition->is_object()
                                                                   && disposition->value("attached_pic", 0) == 1
                                                                   && stream.type == "video")
                stream.type = "attached_pic";
            stream.width = std::max(0, integerOf(item, "width"));
            stream.height = std::max(0, integerOf(item, "height"));
            stream.pixelFormat = textOf(item, "pix_fmt");
            if (const auto sides = item.find("side_data_list"); sides != item.end() && sides->is_array())
                for (const auto& side : *sides)
                    if (side.is_object() && side.contains("rotation")) stream.rotation = integerOf(side, "rotation");
            if (const auto tags = item.find("tags"); tags != item.end() && tags->is_object()) {
                stream.language = textOf(*tags, "language");
                stream.title = textOf(*tags, "title");
            }
            probe._streams.push_back(std::move(stream));
        }
    }
    const auto videos = probe.streamsOf("video");
    const auto packets = document.find("packets");
    if (packets == document.end() || !packets->is_array()) return probe;
    probe._packets = int(packets->size());
    if (!videos.empty()) {
        std::optional<double> lastListed;
        for (const auto& packet : *packets) {
            if (!packet.is_object() || packet.value("stream_index", -1) != videos.front().index) continue;
            const auto at = packet.contains("pts_time") ? secondsOf(packet["pts_time"]) : std::nullopt;
            if (!at) continue;
            const double time = std::max(0.0, *at - startTime.value_or(0.0));
            lastListed = std::max(lastListed.value_or(time), time);
            if (textOf(packet, "flags").find('K') != std::string::npos) probe._keyFrames.push_back(time);
        }
        if (!probe._keyFrames.empty()) probe._listings.push_back(Listing{probe._keyFrames, *lastListed});
    }
    return probe;
}

std::optional<double> MediaProbe::keyFrameAtOrBefore(double start) const
{
    if (_keyFrames.empty()) return std::nullopt;
    return latestAtOrBefore(_keyFrames, start).value_or(_keyFrames.front());
}

std::optional<double> MediaProbe::knownKeyFrameAtOrBefore(double start) const
{
    for (const Listing& listing : _listings) {
        if (start > listing.until) continue;
        if (const auto found = latestAtOrBefore(listing.keyFrames, start)) return found;
    }
    return std::nullopt;
}

void MediaProbe::learnKeyFramesOf(const MediaProbe& earlier)
{
    for (const Listing& listing : earlier._listings) {
        if (_listings.size() >= kKeptListings) break;
        _listings.push_back(listing);
    }
}

void MediaProbe::learnKeyFrame(double keyFrame, double until)
{
    // Newest first among what was learned; the oldest goes when there are too many.
    _listings.insert(_listings.begin() + (_keyFrames.empty() ? 0 : 1), Listing{{keyFrame}, std::max(keyFrame, until)});
    if (_listings.size() > kKeptListings) _listings.pop_back();
}

std::vector<MediaProbe::Stream> MediaProbe::streamsOf(const std::string& type) const
{
    std::vector<Stream> found;
    for (const auto& stream : _streams)
        if (stream.type == type) found.push_back(stream);
    return found;
}

} // namespace lumora
