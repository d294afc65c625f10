#pragma once

#include <memory>

#include "services/media_stream/media_tool.hpp"
#include "web_port/web_route.hpp"

class QTcpSocket;

namespace lumora {

class HttpRequestHead;
class MediaProbeCache;
class ServedVideos;

// GET /subtitles/<file name>: the listed video's subtitle tracks as JSON (SubtitleTracks).
// GET /subtitles/<file name>/<id>.vtt?start=<seconds>: one text track as WebVTT, converted by
// FFmpeg, its cues moved back by `start` so they match a stream that starts there.
class SubtitleRoute : public WebRoute {
public:
    static constexpr const char* kPrefix = "/subtitles";
    // A converted track larger than this is refused.
    static constexpr qint64 kLargestTrack = qint64(16) * 1024 * 1024;

    SubtitleRoute(ServedVideos& videos, std::shared_ptr<MediaProbeCache> probes, MediaToolSettings settings);

    void answer(QTcpSocket* socket, const HttpRequestHead& head) override;

private:
    ServedVideos* _videos;
    std::shared_ptr<MediaProbeCache> _probes;
    MediaToolSettings _settings;
};

} // namespace lumora
