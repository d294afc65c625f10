/*
 * Converts one subtitle stream of a file into `_format` with FFmpeg. It answers from
 * `SubtitleTrackCache` first; otherwise it runs a job in `SharedMediaJobs` under a key made of
 * format, stream and input, so requests for the same track at once share one child. Only a new job
 * takes a `StreamBudget` place for the client. That place is captured by the job's closures, so it
 * is held as long as they are. A successful result is stored under the file version read before
 * FFmpeg started.
 */
#include "services/media_stream/subtitle_conversion.hpp"

#include <QHostAddress>

#include "services/media_stream/shared_media_jobs.hpp"
#include "services/media_stream/single_file_input.hpp"
#include "services/media_stream/stream_budget.hpp"
#include "services/media_stream/subtitle_track_cache.hpp"

namespace lumora {

SubtitleConversion::SubtitleConversion(QString format, MediaToolSettings settings, std::shared_ptr<StreamBudget> budget,
                                       std::shared_ptr<SharedMediaJobs> jobs)
    : _format(std::move(format)),
      _settings(std::move(settings)),
      _budget(std::move(budget)),
      _jobs(jobs ? std::move(jobs) : std::make_shared<SharedMediaJobs>()),
      _tracks(std::make_shared<SubtitleTrackCache>())
{
}

SubtitleConversion::~SubtitleConversion() = default;

bool SubtitleConversion::convert(QObject* requester, const QString& input, int stream, const QHostAddress& client,
                                 MediaTool::Done done)
{
    // A kept track calls `done` at once, before `convert` returns true.
    if (auto known = _tracks->find(input, stream)) {
        done(MediaTool::Result{.succeeded = true, .output = std::move(*known)});
        return true;
    }
    const QString key = _format + " " + QString::number(stream) + " " + input;
    StreamBudget::Place place;
    // Joining a running job needs no place, so `place` stays empty then; only a new job must get
    // one or be refused.
    if (!_jobs->has(key) && !(place = _budget->take(client))) return false;
    const auto start = [input, stream, format = _format, settings = _settings, tracks = _tracks,
                        place](QObject* parent, MediaTool::Done finished) {
        // No version means the result is passed on but never cached.
        const auto version = SubtitleTrackCache::versionOf(input);
        const QStringList arguments =
            QStringList{"-nostdin", "-hide_banner", "-v", "error"} + SingleFileInput::arguments(input)
            + QStringList{"-map", "0:s:" + QString::number(stream), "-c:s", format, "-f", format, "pipe:1"};
        MediaTool::run(parent, settings.ffmpeg, arguments, settings.subtitleLimit, kLargestTrack, settings.niceness,
                       [input, stream, version, tracks, finished, place](const MediaTool::Result& result) {
                           if (result.succeeded && version) tracks->store(input, stream, *version, result.output);
                           finished(result);
                       });
    };
    _jobs->run(requester, key, start, std::move(done));
    return true;
}

} // namespace lumora
