#include "services/media_server/tv_subtitle_converter.hpp"

#include <QHostAddress>

#include "services/media_stream/ffmpeg_file_name.hpp"
#include "services/media_stream/shared_media_jobs.hpp"
#include "services/media_stream/single_file_input.hpp"
#include "services/media_stream/stream_budget.hpp"
#include "services/media_stream/subtitle_route.hpp"
#include "services/media_stream/subtitle_track_cache.hpp"

namespace lumora {

TvSubtitleConverter::TvSubtitleConverter(MediaToolSettings settings, std::shared_ptr<StreamBudget> budget)
    : _settings(std::move(settings)),
      _budget(std::move(budget)),
      _jobs(std::make_unique<SharedMediaJobs>()),
      _tracks(std::make_shared<SubtitleTrackCache>())
{
}

TvSubtitleConverter::~TvSubtitleConverter() = default;

void TvSubtitleConverter::convert(const std::string& videoFile, int track, const std::string& client,
                                  std::function<void(TvSubtitleAnswer)> done)
{
    const QString input = FfmpegFileName::of(videoFile);
    if (auto known = _tracks->find(input, track)) {
        done({.outcome = TvSubtitleAnswer::Outcome::converted, .text = known->toStdString()});
        return;
    }
    const QString key = "srt " + QString::number(track) + " " + input;
    StreamBudget::Place place;
    if (!_jobs->has(key) && !(place = _budget->take(QHostAddress(QString::fromStdString(client))))) {
        done({.outcome = TvSubtitleAnswer::Outcome::busy});
        return;
    }
    // The request's stand-in: the job's result reaches it, and it goes with the answer.
    auto* request = new QObject(_jobs.get());
    const auto start = [input, track, settings = _settings, tracks = _tracks, place](QObject* parent,
                                                                                     MediaTool::Done finished) {
        const auto version = SubtitleTrackCache::versionOf(input);
        const QStringList arguments =
            QStringList{"-nostdin", "-hide_banner", "-v", "error"} + SingleFileInput::arguments(input)
            + QStringList{"-map", "0:s:" + QString::number(track), "-c:s", "srt", "-f", "srt", "pipe:1"};
        MediaTool::run(parent, settings.ffmpeg, arguments, settings.subtitleLimit, SubtitleRoute::kLargestTrack,
                       settings.niceness,
                       [input, track, version, tracks, finished, place](const MediaTool::Result& result) {
                           if (result.succeeded && version) tracks->store(input, track, *version, result.output);
                           finished(result);
                       });
    };
    _jobs->run(request, key, start, [request, done, input](const MediaTool::Result& result) {
        request->deleteLater();
        if (result.succeeded) {
            done({.outcome = TvSubtitleAnswer::Outcome::converted, .text = result.output.toStdString()});
            return;
        }
        const QString reason =
            result.timedOut ? QStringLiteral("converting it took too long") : MediaTool::lastErrorLine(result.errors);
        done({.outcome = TvSubtitleAnswer::Outcome::failed, .reason = reason.toStdString()});
    });
}

} // namespace lumora
