/*
 * Serves `/stream`. It resolves the listed video and validates `start`, `audio` and the conversion
 * options. A GET then takes a `StreamBudget` place for the client's address, while a HEAD only
 * checks that there is room. Next it needs a `MediaProbe` of the file: from the cache, from the
 * cache after a quick key-frame lookup, or from a fresh ffprobe run. `_answer` then builds a
 * `Repackager` plan from it. A HEAD gets only the response head; a GET starts the repackager,
 * which holds the budget place until it ends. After a cache miss the steps run in callbacks that
 * capture a `QPointer` to the socket plus copies of the request, settings and cache, and they stop
 * if the socket has gone.
 */
#include "services/media_stream/stream_route.hpp"

#include <cmath>

#include <QPointer>
#include <QTcpSocket>

#include "services/media_stream/conversion_limit.hpp"
#include "services/media_stream/key_frame_lookup.hpp"
#include "services/media_stream/media_probe.hpp"
#include "services/media_stream/media_probe_cache.hpp"
#include "services/media_stream/repackager.hpp"
#include "services/library/served_videos.hpp"
#include "services/media_stream/ffmpeg_file_name.hpp"
#include "services/media_stream/stream_answer.hpp"
#include "web_port/http_request_head.hpp"
#include "web_port/request_target.hpp"

namespace lumora {

namespace {

// Three decimals with trailing zeros and a trailing dot removed: 12.5 gives "12.500" and then
// "12.5", and 30 gives "30". The `contains('.')` test keeps the zeros of whole numbers such as
// "100" intact.
QByteArray decimal(double seconds)
{
    QByteArray text = QByteArray::number(seconds, 'f', 3);
    while (text.contains('.') && (text.endsWith('0') || text.endsWith('.'))) text.chop(1);
    return text;
}

} // namespace

StreamRoute::StreamRoute(ServedVideos& videos, std::shared_ptr<MediaProbeCache> probes,
                         std::shared_ptr<KeyFrameLookup> keyFrames, MediaToolSettings settings,
                         std::shared_ptr<StreamBudget> budget)
    : _videos(&videos),
      _probes(std::move(probes)),
      _keyFrames(std::move(keyFrames)),
      _settings(std::move(settings)),
      _budget(std::move(budget))
{
    // Ensures `settings.conversions` is never null, since `StreamConversion::prepare` dereferences
    // it.
    if (!_settings.conversions) _settings.conversions = std::make_shared<ConversionLimit>();
}

// Allows digits and at most one dot, up to 20 characters. "1." and ".5" pass, "." does not. Signs
// and exponents are refused, so the result is never negative.
std::optional<double> StreamRoute::parseSeconds(const QString& text)
{
    if (text.isEmpty() || text.size() > 20) return std::nullopt;
    int dots = 0;
    for (const QChar c : text) {
        if (c == u'.')
            ++dots;
        else if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    if (dots > 1 || text == u".") return std::nullopt;
    const double seconds = text.toDouble();
    if (!std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

// Unlike the ceiling-checked `number` helper, this takes any one to four digits, so 0 to 9999.
std::optional<int> StreamRoute::parseIndex(const QString& text)
{
    if (text.isEmpty() || text.size() > 4) return std::nullopt;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return std::nullopt;
    return text.toInt();
}

bool StreamRoute::browserPlaysAudio(const std::string& codec)
{
    return codec == "aac" || codec == "mp3";
}

void StreamRoute::answer(QTcpSocket* socket, const HttpRequestHead& head)
{
    if (StreamAnswer::refuseMethod(socket, head.method())) return;
    // A viewer that has shut its sending side still waits for the answer.
    HttpResponse::readNothingMore(socket);
    const bool headOnly = head.method() == "HEAD";
    const auto target = RequestTarget::parse(head.target());
    // A target that fails to parse, a path outside `kPrefix`, or a name not in the served list all
    // end in the same 404.
    const auto relativePath = target ? target->relativeBytesUnder(kPrefix) : std::nullopt;
    const auto path = relativePath ? _videos->pathOf(std::string_view(*relativePath)) : std::nullopt;
    if (!path) {
        StreamAnswer::sendText(socket, headOnly, "404 Not Found", "No listed video has this name.");
        return;
    }
    // Missing `start` or `audio` default to "0".
    const auto start = parseSeconds(target->queryValue("start").value_or("0"));
    const auto audio = parseIndex(target->queryValue("audio").value_or("0"));
    if (!start || !audio) {
        StreamAnswer::sendText(socket, headOnly, "400 Bad Request",
                               !start ? "start must be a number of seconds, 0 or more."
                                      : "audio must be the number of an audio track, from 0.");
        return;
    }

    const auto conversion = StreamConversion::parse(*target);
    if (const auto* refused = std::get_if<QByteArray>(&conversion)) {
        StreamAnswer::sendText(socket, headOnly, "400 Bad Request", *refused);
        return;
    }
    // Only a stream runs a child and holds a place; HEAD, which the player asks first, tells
    // whether there is one now.
    StreamBudget::Place place = headOnly ? nullptr : _budget->take(socket->peerAddress());
    if (headOnly ? !_budget->hasRoom(socket->peerAddress()) : !place) {
        StreamAnswer::withFields(
            HttpResponse::text("503 Service Unavailable", "The server is busy with other streams; try again shortly."))
            .addField("Retry-After", QByteArray::number(kRetryAfter))
            .send(socket, !headOnly);
        return;
    }
    const Request request{.file = FfmpegFileName::of(*path),
                          .name = QString::fromStdString(*relativePath),
                          .start = *start,
                          .audio = *audio,
                          .headOnly = headOnly,
                          .conversion = std::get<StreamConversion::Options>(conversion),
                          .place = std::move(place)};
    // From the start, or from a key frame an earlier lookup of this file listed, no key frame has
    // to be looked for: what is known of the file is enough (to refuse a start past its end, too).
    const auto known = _probes->find(request.file);
    if (!headOnly) _keyFrames->prepare();
    const auto duration = known ? known->duration() : std::nullopt;
    // A known probe is enough when start is 0, when a known key frame lies at or before start, or
    // when start is at or past the duration, which `_answer` then refuses with a 400. For example,
    // start=0 on a cached file answers at once.
    if (known
        && (request.start == 0 || known->knownKeyFrameAtOrBefore(request.start)
            || (duration && request.start >= *duration))) {
        _answer(socket, request, *known, _settings);
        return;
    }
    // A viewer who leaves meanwhile takes the lookup (its child) with the connection.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (!known) {
        _probe(socket, request, _settings, _probes);
        return;
    }
    // A file already known needs only the key frame, which a running media helper finds in the
    // file's index in a few milliseconds; ffprobe, started for it, takes far longer to load.
    const QPointer<QTcpSocket> connection(socket);
    _keyFrames->find(socket, request.file, request.start,
                     [connection, request, settings = _settings, probes = _probes](std::optional<double> keyFrame) {
                         if (!connection) return;
                         // When the lookup still yields no usable key frame, the full ffprobe from
                         // `start` runs instead.
                         const auto learned =
                             keyFrame ? probes->learnKeyFrame(request.file, *keyFrame, request.start) : std::nullopt;
                         if (learned && learned->knownKeyFrameAtOrBefore(request.start))
                             _answer(connection, request, *learned, settings);
                         else
                             _probe(connection, request, settings, probes);
                     });
}

void StreamRoute::_probe(QTcpSocket* socket, const Request& request, const MediaToolSettings& settings,
                         const std::shared_ptr<MediaProbeCache>& probes)
{
    const QPointer<QTcpSocket> connection(socket);
    // ffprobe runs from `request.start` with its output capped at 4 MiB (4 << 20), under the probe
    // time limit and niceness.
    MediaTool::run(
        socket, settings.ffprobe, MediaProbe::arguments(request.file, request.start), settings.probeLimit, 4 << 20,
        settings.niceness, [connection, request, settings, probes](const MediaTool::Result& result) {
            if (!connection) return;
            const auto probe = result.succeeded ? MediaProbe::parse(result.output) : std::nullopt;
            // A probe with no packets is treated like a failed read.
            if (!probe || probe->packets() == 0) {
                // The reason is chosen in order: a timeout first, then a readable file with no
                // packets, then FFmpeg's last error line. An empty line becomes "FFmpeg cannot
                // read it."
                const QString reason = result.timedOut ? QStringLiteral("reading it took too long.")
                                       : probe         ? QStringLiteral("it holds no sound or pictures.")
                                               : MediaTool::lastErrorLine(result.errors, request.file, request.name);
                StreamAnswer::sendText(
                    connection, request.headOnly, "422 Unprocessable Content",
                    ("This video cannot be streamed: " + (reason.isEmpty() ? "FFmpeg cannot read it." : reason))
                        .toUtf8());
                return;
            }
            // Only a usable probe is cached; later requests for this file skip ffprobe.
            probes->store(request.file, *probe);
            _answer(connection, request, *probe, settings);
        });
}

void StreamRoute::_answer(QTcpSocket* socket, const Request& request, const MediaProbe& probe,
                          const MediaToolSettings& settings)
{
    const auto duration = probe.duration();
    // The `start > 0` test means a start of 0 is never refused, even when the duration reads as 0.
    if (duration && request.start > 0 && request.start >= *duration) {
        StreamAnswer::sendText(socket, request.headOnly, "400 Bad Request", "start is past the end of the video.");
        return;
    }
    const auto audioTracks = probe.streamsOf("audio");
    // Audio 0 is accepted for a file without audio, which then streams no sound. With 2 tracks,
    // audio=2 is refused with "This video has 2 audio track(s)".
    if (request.audio > 0 && request.audio >= int(audioTracks.size())) {
        StreamAnswer::sendText(socket, request.headOnly, "400 Bad Request",
                               "This video has " + QByteArray::number(qsizetype(audioTracks.size()))
                                   + " audio track(s); audio counts from 0.");
        return;
    }
    const auto keyFrame = probe.knownKeyFrameAtOrBefore(request.start);
    // A start of 0 stays 0. Otherwise the start falls back in turn to a known key frame, then
    // `keyFrameAtOrBefore`, then the requested time itself. For example, start 95.3 with a key
    // frame at 92 plays from 92, and `X-Stream-Start` says "92".
    Repackager::Plan plan{.path = request.file,
                          .name = request.name,
                          .start = request.start > 0
                                       ? keyFrame ? *keyFrame
                                                  : probe.keyFrameAtOrBefore(request.start).value_or(request.start)
                                       : 0.0};
    if (!audioTracks.empty()) {
        // The index is in range: either audio is 0 with a non-empty list, or it passed the check
        // above.
        const auto& chosen = audioTracks[std::size_t(request.audio)];
        plan.audioStream = chosen.index;
        plan.convertAudio = !browserPlaysAudio(chosen.codec);
    }
    // `prepare` sends its own 400 or 503 answer when it refuses, so a nullopt here needs no
    // further answer.
    const auto conversion = StreamConversion::prepare(socket, request.headOnly, request.conversion, probe, settings);
    if (!conversion) return;
    plan.conversion = conversion->plan;
    plan.burnStream = conversion->burnStream;
    plan.ticket = request.conversion.ticket;
    auto response = StreamAnswer::withFields(HttpResponse("200 OK").setContentType("video/mp4"));
    response.addField("X-Stream-Start", decimal(plan.start))
        .addField("X-Stream-Duration", duration ? decimal(*duration) : QByteArray());
    for (const auto& [name, value] : conversion->fields) response.addField(name, value);
    const QByteArray head = response.head();
    // A HEAD writes the head alone and closes; its place is null, so nothing is held.
    if (request.headOnly) {
        socket->write(head);
        HttpResponse::close(socket);
        return;
    }
    // The repackager gets the head to write itself and keeps the place until it has ended.
    Repackager::start(socket, plan, head, settings)->holdUntilEnded(request.place);
}

} // namespace lumora
