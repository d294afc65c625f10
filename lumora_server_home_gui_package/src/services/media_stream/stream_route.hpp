#pragma once

#include <memory>
#include <optional>

#include <QString>

#include "services/media_stream/media_tool.hpp"
#include "services/media_stream/stream_budget.hpp"
#include "services/media_stream/stream_conversion.hpp"
#include "web_port/web_route.hpp"

class QTcpSocket;

namespace lumora {

class HttpRequestHead;
class KeyFrameLookup;
class MediaProbe;
class MediaProbeCache;
class ServedVideos;

// A listed video repackaged for the browser as fragmented MP4 from a key frame, with one of its
// audio tracks; the answer names the start actually used and the file's length, so the player can
// draw the film's own timeline. Format: docs/protocols/web-port.md ("/stream").
class StreamRoute : public WebRoute {
public:
    static constexpr const char* kPrefix = "/stream";
    // When a client refused for want of room may try again, in seconds.
    static constexpr int kRetryAfter = 5;

    // `budget` bounds the streams together with the subtitle conversions.
    StreamRoute(ServedVideos& videos, std::shared_ptr<MediaProbeCache> probes,
                std::shared_ptr<KeyFrameLookup> keyFrames, MediaToolSettings settings,
                std::shared_ptr<StreamBudget> budget);

    void answer(QTcpSocket* socket, const HttpRequestHead& head) override;

    // Seconds as the query gives them: a plain decimal number, not negative.
    static std::optional<double> parseSeconds(const QString& text);
    // A track number: decimal digits only.
    static std::optional<int> parseIndex(const QString& text);
    // Codecs a browser plays in MP4 as they are; every other sound is converted to AAC.
    static bool browserPlaysAudio(const std::string& codec);

private:
    struct Request {
        QString file;
        // The file as the viewer names it.
        QString name;
        double start = 0;
        int audio = 0;
        bool headOnly = false;
        StreamConversion::Options conversion;
        // The stream's place in the budget, held until its FFmpeg has ended.
        StreamBudget::Place place;
    };
    static void _probe(QTcpSocket* socket, const Request& request, const MediaToolSettings& settings,
                       const std::shared_ptr<MediaProbeCache>& probes);
    static void _answer(QTcpSocket* socket, const Request& request, const MediaProbe& probe,
                        const MediaToolSettings& settings);

    ServedVideos* _videos;
    std::shared_ptr<MediaProbeCache> _probes;
    std::shared_ptr<KeyFrameLookup> _keyFrames;
    MediaToolSettings _settings;
    std::shared_ptr<StreamBudget> _budget;
};

} // namespace lumora
