/*
 * Opens one file through RestrictedInput and builds its details object: duration, container name,
 * the first real video stream, every audio and subtitle stream, and optionally a thumbnail taken
 * from that video stream. Any std::exception raised on the way becomes an {"ok":false} answer
 * instead of ending the helper.
 */
#include "media_reader.hpp"

#include <cmath>
#include <optional>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "restricted_input.hpp"
#include "thumbnail_maker.hpp"

namespace lumora_media_probe {

namespace {

using Json = nlohmann::ordered_json;

std::string tag(const AVDictionary* metadata, const char* key)
{
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    // A missing tag reads as an empty string, so the JSON always has a string there.
    return entry && entry->value ? entry->value : "";
}

std::string codecName(const AVCodecParameters* parameters)
{
    const char* name = avcodec_get_name(parameters->codec_id);
    // Falls back to "unknown" when FFmpeg has no name for the codec id.
    return name ? name : "unknown";
}

// The container as people call it: the demuxer's first name, except that the QuickTime family
// says whether the file is an MP4 or a QuickTime movie by its brand.
std::string containerName(const AVFormatContext* context)
{
    std::string names = context->iformat->name;
    // Demuxer names are comma lists such as "mov,mp4,m4a,3gp,3g2,mj2"; only the part before the
    // first comma is kept.
    std::string first = names.substr(0, names.find(','));
    if (first == "mov") {
        const std::string brand = tag(context->metadata, "major_brand");
        // A major brand starting with "qt" means a QuickTime movie; any other brand, including
        // none, is reported as mp4.
        return brand.rfind("qt", 0) == 0 ? "mov" : "mp4";
    }
    return first;
}

std::optional<double> durationOf(const AVFormatContext* context)
{
    // The container's duration is in AV_TIME_BASE units (microseconds). When it is unknown, the
    // longest stream duration, converted by each stream's own time base, is used. The result is
    // null when neither is positive.
    if (context->duration > 0 && context->duration != AV_NOPTS_VALUE) return double(context->duration) / AV_TIME_BASE;
    double longest = 0;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE)
            longest = std::max(longest, double(stream->duration) * av_q2d(stream->time_base));
    }
    if (longest > 0) return longest;
    return std::nullopt;
}

} // namespace

Json MediaReader::read(const std::string& path, const std::string& thumbnailPath) const
{
    try {
        RestrictedInput input(path);
        AVFormatContext* context = input.context();

        Json details = Json::object();
        details["ok"] = true;
        const auto duration = durationOf(context);
        // Milliseconds are plenty for a length shown to people.
        details["duration"] = duration ? Json(std::round(*duration * 1000) / 1000) : Json(nullptr);
        details["container"] = containerName(context);

        Json video = nullptr;
        Json audio = Json::array();
        Json subtitles = Json::array();
        int pictureStream = -1;
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            const AVStream* stream = context->streams[i];
            const AVCodecParameters* parameters = stream->codecpar;
            switch (parameters->codec_type) {
            case AVMEDIA_TYPE_VIDEO: {
                // Cover art is a still picture, not the video.
                if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) break;
                // Only the first such stream is described and used for the thumbnail; later video
                // streams are skipped.
                if (pictureStream >= 0) break;
                pictureStream = int(i);
                const char* profile = avcodec_profile_name(parameters->codec_id, parameters->profile);
                video = Json{{"codec", codecName(parameters)},
                             {"profile", profile ? profile : ""},
                             {"width", parameters->width},
                             {"height", parameters->height}};
                break;
            }
            case AVMEDIA_TYPE_AUDIO:
                audio.push_back(Json{{"codec", codecName(parameters)},
                                     {"channels", parameters->ch_layout.nb_channels},
                                     {"language", tag(stream->metadata, "language")},
                                     {"title", tag(stream->metadata, "title")}});
                break;
            case AVMEDIA_TYPE_SUBTITLE: {
                const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters->codec_id);
                // The text flag tells whether the subtitle codec's descriptor marks it as
                // text-based rather than bitmap.
                const bool text = descriptor && (descriptor->props & AV_CODEC_PROP_TEXT_SUB);
                subtitles.push_back(Json{{"codec", codecName(parameters)},
                                         {"text", text},
                                         {"language", tag(stream->metadata, "language")},
                                         {"title", tag(stream->metadata, "title")}});
                break;
            }
            default: break;
            }
        }
        details["video"] = video;
        details["audio"] = audio;
        details["subtitles"] = subtitles;
        bool thumbnail = false;
        // No thumbnail is attempted without a target path or a video stream, and "thumbnail" then
        // stays false; otherwise it reports what ThumbnailMaker::write returned.
        if (!thumbnailPath.empty() && pictureStream >= 0)
            thumbnail = ThumbnailMaker(kThumbnailWidth).write(context, pictureStream, thumbnailPath);
        details["thumbnail"] = thumbnail;
        return details;
    } catch (const std::exception& error) {
        return Json{{"ok", false}, {"error", error.what()}};
    }
}

} // namespace lumora_media_probe
