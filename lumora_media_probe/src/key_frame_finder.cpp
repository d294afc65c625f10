#include "key_frame_finder.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "restricted_input.hpp"

namespace lumora_media_probe {

namespace {

using Json = nlohmann::ordered_json;

// After the seek, the key frame is the first video packet; a few packets of other streams may be
// interleaved before it. Past this, the demuxer did not land on a key frame.
constexpr int kPacketsAfterSeek = 2000;
// ffprobe and the app name times to the millisecond: a key frame asked for by the time named is
// at or before it.
constexpr double kRounding = 0.0005;

struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

int firstVideoStream(const AVFormatContext* context)
{
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

// The container's start, in AV_TIME_BASE units: what ffmpeg's -ss and ffprobe's times count from.
int64_t startOf(const AVFormatContext* context)
{
    return context->start_time == AV_NOPTS_VALUE ? 0 : context->start_time;
}

// The time of the first video key frame read from where the demuxer stands, in the stream's
// time base.
std::optional<int64_t> nextKeyFrame(AVFormatContext* context, int video)
{
    const std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    if (!packet) throw std::runtime_error("out of memory");
    for (int read = 0; read < kPacketsAfterSeek; ++read) {
        if (av_read_frame(context, packet.get()) < 0) return std::nullopt;
        const bool found = packet->stream_index == video && (packet->flags & AV_PKT_FLAG_KEY);
        const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        av_packet_unref(packet.get());
        if (found) return at == AV_NOPTS_VALUE ? std::nullopt : std::optional<int64_t>(at);
    }
    return std::nullopt;
}

} // namespace

Json KeyFrameFinder::find(const std::string& path, double start) const
{
    try {
        RestrictedInput input(path);
        AVFormatContext* context = input.context();
        Json answer = {{"ok", true}, {"keyFrame", "unknown"}, {"duration", nullptr}};
        if (context->duration > 0 && context->duration != AV_NOPTS_VALUE)
            answer["duration"] = std::round(double(context->duration) / AV_TIME_BASE * 1e6) / 1e6;
        const int video = firstVideoStream(context);
        if (video < 0) return answer;
        AVStream* stream = context->streams[video];
        // A generic index is only what the demuxer has come across so far, and without any the
        // seek is a search by position that lands near the time, not on the key frame before it.
        if (avformat_index_get_entries_count(stream) == 0 || (context->iformat->flags & AVFMT_GENERIC_INDEX))
            return answer;

        const int64_t origin = startOf(context);
        const int64_t wanted =
            av_rescale_q(int64_t(std::llround(start * AV_TIME_BASE)) + origin, AV_TIME_BASE_Q, stream->time_base);
        const auto seconds = [&](int64_t at) {
            // Rounded like ffprobe's times, which the app compares and names to the player.
            const double time = double(at) * av_q2d(stream->time_base) - double(origin) / AV_TIME_BASE;
            return std::max(0.0, std::round(time * 1e6) / 1e6);
        };
        const double limit = start + kRounding;
        if (avformat_seek_file(context, video, std::numeric_limits<int64_t>::min(), wanted, wanted, 0) >= 0) {
            if (const auto found = nextKeyFrame(context, video); found && seconds(*found) <= limit) {
                answer["keyFrame"] = seconds(*found);
                return answer;
            }
        }
        // No key frame at or before the time (or the demuxer went past it): a stream from there
        // begins with the file's first key frame, if that is after the time.
        const AVIndexEntry* first = avformat_index_get_entry(stream, 0);
        if (!first || av_seek_frame(context, video, first->timestamp, AVSEEK_FLAG_BACKWARD) < 0) return answer;
        if (const auto found = nextKeyFrame(context, video); found && seconds(*found) > limit)
            answer["keyFrame"] = seconds(*found);
        return answer;
    } catch (const std::exception& error) {
        return Json{{"ok", false}, {"error", error.what()}};
    }
}

} // namespace lumora_media_probe
