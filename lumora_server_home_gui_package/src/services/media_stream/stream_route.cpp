#include "services/media_stream/stream_route.hpp"

#include <cmath>

#include <QPointer>
#include <QTcpSocket>

#include "services/media_stream/http_answer.hpp"
#include "services/media_stream/media_probe.hpp"
#include "services/media_stream/repackager.hpp"
#include "services/media_stream/route_target.hpp"
#include "services/web_player/served_videos.hpp"
#include "services/web_socket_server/http_request_head.hpp"

namespace lumora {

namespace {

QByteArray decimal(double seconds)
{
    QByteArray text = QByteArray::number(seconds, 'f', 3);
    while (text.contains('.') && (text.endsWith('0') || text.endsWith('.'))) text.chop(1);
    return text;
}

} // namespace

StreamRoute::StreamRoute(ServedVideos& videos, MediaToolSettings settings)
    : _videos(&videos), _settings(std::move(settings))
{
}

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

void StreamRoute::operator()(QTcpSocket* socket, const HttpRequestHead& head) const
{
    if (HttpAnswer::refuseMethod(socket, head.method())) return;
    const bool headOnly = head.method() == "HEAD";
    const auto target = RouteTarget::parse(head.target(), kPrefix);
    const auto path = target && target->segments().size() == 1 ? _videos->pathOf(target->segments().front())
                                                                 : std::nullopt;
    if (!path) {
        HttpAnswer::sendText(socket, headOnly, "404 Not Found", "No listed video has this name.");
        return;
    }
    const auto start = parseSeconds(target->query("start").value_or("0"));
    const auto audio = parseIndex(target->query("audio").value_or("0"));
    if (!start || !audio) {
        HttpAnswer::sendText(socket, headOnly, "400 Bad Request",
                             !start ? "start must be a number of seconds, 0 or more."
                                    : "audio must be the number of an audio track, from 0.");
        return;
    }

    const QString file = QString::fromStdString(*path);
    const QPointer<QTcpSocket> connection(socket);
    const MediaToolSettings settings = _settings;
    MediaTool::run(socket, settings.ffprobe, MediaProbe::arguments(file, *start), settings.probeLimit, 4 << 20,
                   settings.niceness, [connection, file, start = *start, audio = *audio, headOnly, settings](const MediaTool::Result& result) {
        if (!connection) return;
        const auto probe = result.succeeded ? MediaProbe::parse(result.output) : std::nullopt;
        if (!probe || probe->packets() == 0) {
            const QString reason = result.timedOut ? QStringLiteral("reading it took too long.")
                                   : probe         ? QStringLiteral("it holds no sound or pictures.")
                                                   : MediaTool::lastErrorLine(result.errors);
            HttpAnswer::sendText(connection, headOnly, "422 Unprocessable Content",
                                 ("This video cannot be streamed: " + (reason.isEmpty() ? "FFmpeg cannot read it." : reason)).toUtf8());
            return;
        }
        const auto duration = probe->duration();
        if (duration && start > 0 && start >= *duration) {
            HttpAnswer::sendText(connection, headOnly, "400 Bad Request", "start is past the end of the video.");
            return;
        }
        const auto audioTracks = probe->streamsOf("audio");
        if (audio > 0 && audio >= int(audioTracks.size())) {
            HttpAnswer::sendText(connection, headOnly, "400 Bad Request",
                                 "This video has " + QByteArray::number(qsizetype(audioTracks.size()))
                                     + " audio track(s); audio counts from 0.");
            return;
        }
        Repackager::Plan plan{.path = file, .start = start > 0 ? probe->keyFrame().value_or(start) : 0.0};
        if (!audioTracks.empty()) {
            plan.audioStream = audioTracks[std::size_t(audio)].index;
            plan.convertAudio = !browserPlaysAudio(audioTracks[std::size_t(audio)].codec);
        }
        const QByteArray fields = "X-Stream-Start: " + decimal(plan.start) + "\r\nX-Stream-Duration: "
                                  + (duration ? decimal(*duration) : QByteArray()) + "\r\n";
        const QByteArray answerHead = HttpAnswer::head("200 OK", "video/mp4", -1, fields);
        if (headOnly) {
            connection->write(answerHead);
            HttpAnswer::close(connection);
            return;
        }
        Repackager::start(connection, plan, answerHead, settings);
    });
}

} // namespace lumora
