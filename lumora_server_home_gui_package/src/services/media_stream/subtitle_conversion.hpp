#pragma once

#include <memory>

#include <QString>

#include "services/media_stream/media_tool.hpp"

class QHostAddress;
class QObject;

namespace lumora {

class SharedMediaJobs;
class StreamBudget;
class SubtitleTrackCache;

// A file's text subtitle stream converted by FFmpeg into one format ("webvtt" for browsers,
// "srt" for TVs), reading the file alone (SingleFileInput). Converting a track embedded in a film
// reads the whole film, so a converted track is kept while the file is unchanged
// (SubtitleTrackCache), and requests for the same track at once share one FFmpeg. A conversion is
// an FFmpeg child like a stream and counts with them in `budget` while it runs or waits its turn.
class SubtitleConversion {
public:
    // A converted track larger than this is refused.
    static constexpr qint64 kLargestTrack = qint64(16) * 1024 * 1024;

    // `jobs` may be shared with other short FFmpeg jobs of the caller, which then wait their turn
    // together; by default the conversions have jobs of their own.
    SubtitleConversion(QString format, MediaToolSettings settings, std::shared_ptr<StreamBudget> budget,
                       std::shared_ptr<SharedMediaJobs> jobs = {});
    ~SubtitleConversion();
    SubtitleConversion(const SubtitleConversion&) = delete;
    SubtitleConversion& operator=(const SubtitleConversion&) = delete;

    // `done` gets the converted track of `input`'s subtitle stream `stream`: at once when it is
    // kept, else once FFmpeg has converted it, unless `requester` has gone by then. False, and
    // `done` never called, when no conversion of it runs and `budget` has no place for another
    // child (for `client`, or at all).
    bool convert(QObject* requester, const QString& input, int stream, const QHostAddress& client,
                 MediaTool::Done done);

private:
    QString _format;
    MediaToolSettings _settings;
    std::shared_ptr<StreamBudget> _budget;
    std::shared_ptr<SharedMediaJobs> _jobs;
    std::shared_ptr<SubtitleTrackCache> _tracks;
};

} // namespace lumora
