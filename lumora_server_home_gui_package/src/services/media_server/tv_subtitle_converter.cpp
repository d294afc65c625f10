/*
 * Answers a TV's request for one text subtitle track of a video with SubRip text, through a
 * SubtitleConversion set to "srt". Each request gets its own QObject, a child of _requests, which
 * goes to the conversion with the file, track and client address. The conversion's callback turns
 * the result into a TvSubtitleAnswer. A request the conversion does not take is answered "busy" at
 * once.
 */
#include "services/media_server/tv_subtitle_converter.hpp"

#include <QHostAddress>
#include <QObject>

#include "services/media_stream/ffmpeg_file_name.hpp"
#include "services/media_stream/subtitle_conversion.hpp"

namespace lumora {

TvSubtitleConverter::TvSubtitleConverter(MediaToolSettings settings, std::shared_ptr<StreamBudget> budget)
    : _requests(std::make_unique<QObject>()),
      _conversion(std::make_unique<SubtitleConversion>("srt", std::move(settings), std::move(budget)))
{
}

TvSubtitleConverter::~TvSubtitleConverter() = default;

void TvSubtitleConverter::convert(const std::string& videoFile, int track, const std::string& client,
                                  std::function<void(TvSubtitleAnswer)> done)
{
    // FfmpegFileName lets a path that is not UTF-8 still name the file for FFmpeg.
    const QString input = FfmpegFileName::of(videoFile);
    // The request's stand-in: the conversion's result reaches it, and it goes with the answer.
    auto* request = new QObject(_requests.get());
    const bool taken = _conversion->convert(
        request, input, track, QHostAddress(QString::fromStdString(client)),
        [request, done](const MediaTool::Result& result) {
            // deleteLater defers the deletion to the event loop, so the request still exists while
            // this callback runs.
            request->deleteLater();
            if (result.succeeded) {
                done({.outcome = TvSubtitleAnswer::Outcome::converted, .text = result.output.toStdString()});
                return;
            }
            // A timeout gets its own wording. Any other failure is reported by the last line of
            // the tool's errors.
            const QString reason = result.timedOut ? QStringLiteral("converting it took too long")
                                                   : MediaTool::lastErrorLine(result.errors);
            done({.outcome = TvSubtitleAnswer::Outcome::failed, .reason = reason.toStdString()});
        });
    // Not taken: the request object is deleted here, and the caller hears "busy" before convert
    // returns.
    if (!taken) {
        delete request;
        done({.outcome = TvSubtitleAnswer::Outcome::busy});
    }
}

} // namespace lumora
