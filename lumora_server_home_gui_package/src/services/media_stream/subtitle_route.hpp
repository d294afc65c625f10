#pragma once

#include <memory>

#include "services/media_stream/media_tool.hpp"

class QTcpSocket;

namespace lumora {

class HttpRequestHead;
class MediaProbeCache;
class ServedVideos;
class SharedMediaJobs;
class SubtitleTrackCache;

// GET /subtitles/<file name>: the listed video's subtitle tracks as JSON (SubtitleTracks).
// GET /subtitles/<file name>/<id>.vtt?start=<seconds>: one text track as WebVTT, converted by
// FFmpeg, its cues moved back by `start` so they match a stream that starts there. Requests for
// the same file's tracks or the same track at once share one FFmpeg, and a converted track is
// kept while its file is unchanged.
class SubtitleRoute {
public:
    static constexpr const char* kPrefix = "/subtitles";
    // A converted track larger than this is refused.
    static constexpr qint64 kLargestTrack = qint64(16) * 1024 * 1024;

    SubtitleRoute(ServedVideos& videos, std::shared_ptr<MediaProbeCache> probes, MediaToolSettings settings);

    void operator()(QTcpSocket* socket, const HttpRequestHead& head) const;

private:
    ServedVideos* _videos;
    std::shared_ptr<MediaProbeCache> _probes;
    std::shared_ptr<SharedMediaJobs> _jobs;
    std::shared_ptr<SubtitleTrackCache> _tracks;
    MediaToolSettings _settings;
};

} // namespace lumora
