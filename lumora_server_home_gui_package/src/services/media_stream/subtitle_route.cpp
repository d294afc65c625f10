/*
 * Answers subtitle requests for listed videos. A bare video path gets a JSON list of its sidecar
 * files and embedded tracks. "<video>/file-N.vtt" is the Nth sidecar file, and
 * "<video>/track-N.vtt" is the Nth embedded subtitle track. The listing and embedded tracks need
 * the container's probe, taken from the cache or from one ffprobe job per file shared in `_jobs`;
 * sidecar files skip the probe. Each track goes through `SubtitleConversion` to WebVTT, and its
 * cues are shifted by the query's `start`. When the budget has no place, the answer is a 503.
 */
#include "services/media_stream/subtitle_route.hpp"

#include <QFileInfo>
#include <QPointer>
#include <QTcpSocket>

#include "services/media_stream/stream_answer.hpp"
#include "services/media_stream/stream_budget.hpp"
#include "services/media_stream/media_probe.hpp"
#include "services/media_stream/media_probe_cache.hpp"
#include "services/media_stream/shared_media_jobs.hpp"
#include "services/media_stream/stream_route.hpp"
#include "services/media_stream/subtitle_conversion.hpp"
#include "services/media_stream/subtitle_tracks.hpp"
#include "services/media_stream/web_vtt_text.hpp"
#include "services/library/served_videos.hpp"
#include "services/media_stream/ffmpeg_file_name.hpp"
#include "web_port/http_request_head.hpp"
#include "web_port/request_target.hpp"

namespace lumora {

namespace {

// `name` is the converted file as the viewer names it.
void answerTrack(QTcpSocket* connection, bool headOnly, double start, const QString& input, const QString& name,
                 const MediaTool::Result& result)
{
    // The reason is a timeout or FFmpeg's last error line; an empty line becomes "FFmpeg failed."
    if (!result.succeeded) {
        const QString reason = result.timedOut ? QStringLiteral("converting them took too long.")
                                               : MediaTool::lastErrorLine(result.errors, input, name);
        StreamAnswer::sendText(
            connection, headOnly, "422 Unprocessable Content",
            ("These subtitles cannot be read: " + (reason.isEmpty() ? "FFmpeg failed." : reason)).toUtf8());
        return;
    }
    // The cues are shifted by `start`, the same seconds the stream route takes in its query.
    StreamAnswer::send(connection, headOnly, "200 OK", "text/vtt; charset=utf-8",
                       WebVttText::shifted(result.output, start));
}

// Answers with one track, converted once per version of its file.
void sendTrack(QTcpSocket* socket, bool headOnly, const QString& input, const QString& name, int subtitleStream,
               double start, SubtitleConversion& conversion)
{
    const QPointer<QTcpSocket> connection(socket);
    // `convert` may call back before it returns (a kept track), so the callback checks the guarded
    // pointer instead of assuming the socket is alive.
    const bool taken = conversion.convert(socket, input, subtitleStream, socket->peerAddress(),
                                          [connection, headOnly, start, input, name](const MediaTool::Result& result) {
                                              if (connection)
                                                  answerTrack(connection, headOnly, start, input, name, result);
                                          });
    // False means no job for this track was running and the budget had no place; the Retry-After
    // matches the stream route's.
    if (!taken) {
        StreamAnswer::withFields(HttpResponse::text("503 Service Unavailable",
                                                    "The server is busy converting or streaming other films; "
                                                    "try again shortly."))
            .addField("Retry-After", QByteArray::number(StreamRoute::kRetryAfter))
            .send(socket, !headOnly);
        return;
    }
    // Only a request that is waiting, or already answered, gets the disconnect hook; the 503 above
    // returns first.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

} // namespace

SubtitleRoute::SubtitleRoute(ServedVideos& videos, std::shared_ptr<MediaProbeCache> probes, MediaToolSettings settings,
                             std::shared_ptr<StreamBudget> budget)
    : _videos(&videos),
      _probes(std::move(probes)),
      _jobs(std::make_shared<SharedMediaJobs>()),
      _conversion(std::make_shared<SubtitleConversion>("webvtt", settings, std::move(budget), _jobs)),
      _settings(std::move(settings))
{
}

void SubtitleRoute::answer(QTcpSocket* socket, const HttpRequestHead& head)
{
    if (StreamAnswer::refuseMethod(socket, head.method())) return;
    // A viewer that has shut its sending side still waits for the answer.
    HttpResponse::readNothingMore(socket);
    const bool headOnly = head.method() == "HEAD";
    const auto target = RequestTarget::parse(head.target());
    // "<video>" lists the tracks, "<video>/<id>.vtt" is one of them; the video's path may hold '/'.
    std::string relativePath = target ? target->relativeBytesUnder(kPrefix).value_or(std::string()) : std::string();
    // The whole path is tried as a video first; only when that fails and it holds a '/' is it
    // split at the last slash. "Films/A.mkv/track-1.vtt" gives the id "track-1.vtt" and the video
    // "Films/A.mkv".
    auto path = _videos->pathOf(std::string_view(relativePath));
    const bool isTrack = !path && relativePath.find('/') != std::string::npos;
    QString id;
    if (isTrack) {
        const std::size_t slash = relativePath.rfind('/');
        id = QString::fromStdString(relativePath.substr(slash + 1));
        relativePath.resize(slash);
        path = _videos->pathOf(std::string_view(relativePath));
    }
    // An id without ".vtt", an empty path, or an unknown video gives a 404.
    if (relativePath.empty() || !path || (isTrack && !id.endsWith(u".vtt"))) {
        StreamAnswer::sendText(socket, headOnly, "404 Not Found", "No listed video or subtitle track has this name.");
        return;
    }
    // Drops ".vtt"; for a listing `id` is empty and stays so.
    id.chop(4);
    const auto start = StreamRoute::parseSeconds(target->queryValue("start").value_or("0"));
    if (!start) {
        StreamAnswer::sendText(socket, headOnly, "400 Bad Request", "start must be a number of seconds, 0 or more.");
        return;
    }
    const QString video = FfmpegFileName::of(*path);
    const QString name = QString::fromStdString(relativePath);
    const MediaToolSettings settings = _settings;
    const std::shared_ptr<SubtitleConversion> conversion = _conversion;

    if (isTrack && id.startsWith(u"file-")) {
        const auto files = SubtitleTracks::sidecars(video);
        const auto number = StreamRoute::parseIndex(id.mid(5));
        if (!number || *number >= int(files.size())) {
            StreamAnswer::sendText(socket, headOnly, "404 Not Found", "This video has no such subtitle file.");
            return;
        }
        // Beside the video, so named from the video's folder.
        const QString file = files[std::size_t(*number)].file;
        // A sidecar is converted as its own single stream 0. It is named after the video's folder
        // plus its own file name, so "Films/A.mkv" with a sidecar "A.en.srt" gives
        // "Films/A.en.srt".
        sendTrack(socket, headOnly, file, name.left(name.lastIndexOf(u'/') + 1) + QFileInfo(file).fileName(), 0, *start,
                  *conversion);
        return;
    }
    // Only "track-N" yields a number; a listing has none.
    const auto number = id.startsWith(u"track-") ? StreamRoute::parseIndex(id.mid(6)) : std::nullopt;
    // An id such as "chapters" is neither "file-" nor "track-", so it is a 404.
    if (isTrack && !number) {
        StreamAnswer::sendText(socket, headOnly, "404 Not Found", "This video has no such subtitle track.");
        return;
    }
    // Both the list and a track of the container need the container's tracks first.
    const auto answer = [video, name, relativePath, number, headOnly, start = *start,
                         conversion](QTcpSocket* connection, const std::optional<MediaProbe>& probe) {
        // A file FFmpeg cannot read still has its sidecar files.
        const auto embedded = probe ? SubtitleTracks::embedded(*probe) : std::vector<SubtitleTracks::Track>{};
        // Sidecar files come first in the list, followed by the embedded tracks.
        if (!number) {
            auto tracks = SubtitleTracks::sidecars(video);
            tracks.insert(tracks.end(), embedded.begin(), embedded.end());
            StreamAnswer::send(connection, headOnly, "200 OK", "application/json",
                               SubtitleTracks::listing(tracks, relativePath));
            return;
        }
        // N counts the container's embedded subtitle tracks from 0, in the order
        // `SubtitleTracks::embedded` gives them.
        if (*number >= int(embedded.size())) {
            StreamAnswer::sendText(connection, headOnly, "404 Not Found", "This video has no such subtitle track.");
            return;
        }
        if (!embedded[std::size_t(*number)].text) {
            StreamAnswer::sendText(connection, headOnly, "422 Unprocessable Content",
                                   "These subtitles are pictures; the browser cannot show them.");
            return;
        }
        sendTrack(connection, headOnly, video, name, *number, start, *conversion);
    };
    // A cached probe answers before this function returns.
    if (const auto known = _probes->find(video)) {
        answer(socket, known);
        return;
    }
    // A viewer who leaves meanwhile takes only the connection: the lookup goes on for the next.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    const QPointer<QTcpSocket> connection(socket);
    // Requests for the same file at once wait for one ffprobe.
    const auto read = [video, settings, probes = _probes](QObject* parent, MediaTool::Done done) {
        MediaTool::run(parent, settings.ffprobe, MediaProbe::arguments(video), settings.probeLimit, 4 << 20,
                       settings.niceness, [video, probes, done](const MediaTool::Result& result) {
                           const auto probe = result.succeeded ? MediaProbe::parse(result.output) : std::nullopt;
                           // Only a probe with packets is cached, but the callback below parses
                           // the output itself, so a readable file without packets can still list
                           // its tracks.
                           if (probe && probe->packets() > 0) probes->store(video, *probe);
                           done(result);
                       });
    };
    // The key "streams " plus the file makes requests for the same file share one ffprobe.
    _jobs->run(socket, "streams " + video, read, [connection, answer](const MediaTool::Result& result) {
        if (connection) answer(connection, result.succeeded ? MediaProbe::parse(result.output) : std::nullopt);
    });
}

} // namespace lumora
