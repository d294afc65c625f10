#pragma once

#include <memory>

#include "services/media_stream/media_tool.hpp"
#include "web_port/web_route.hpp"

class QTcpSocket;

namespace lumora {

class HttpRequestHead;
class MediaProbeCache;
class ServedVideos;
class SharedMediaJobs;
class StreamBudget;
class SubtitleConversion;

// A listed video's subtitle tracks as JSON (SubtitleTracks), and one text track as WebVTT,
// converted by FFmpeg, its cues moved back to match a stream that starts later. Requests for the
// same file's tracks or the same track at once share one FFmpeg, and a converted track is kept
// while its file is unchanged. Format: docs/protocols/web-port.md ("/subtitles").
class SubtitleRoute : public WebRoute {
public:
    static constexpr const char* kPrefix = "/subtitles";
    // `budget` bounds the conversions together with the streams.
    SubtitleRoute(ServedVideos& videos, std::shared_ptr<MediaProbeCache> probes, MediaToolSettings settings,
                  std::shared_ptr<StreamBudget> budget);

    void answer(QTcpSocket* socket, const HttpRequestHead& head) override;

private:
    ServedVideos* _videos;
    std::shared_ptr<MediaProbeCache> _probes;
    std::shared_ptr<SharedMediaJobs> _jobs;
    std::shared_ptr<SubtitleConversion> _conversion;
    MediaToolSettings _settings;
};

} // namespace lumora
