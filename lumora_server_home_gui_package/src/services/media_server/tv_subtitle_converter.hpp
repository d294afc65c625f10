#pragma once

#include <memory>
#include <string>

#include "services/media_server/tv_library.hpp"
#include "services/media_stream/media_tool.hpp"

namespace lumora {

class SharedMediaJobs;
class StreamBudget;
class SubtitleTrackCache;

// A video's own text subtitle track as SubRip, for TVs: FFmpeg converts it in a child of the
// media children's policy, reading the film alone (SingleFileInput, FfmpegFileName), and the
// result is kept while the file is unchanged (SubtitleTrackCache). A conversion counts with the
// web player's streams in `budget`, and requests for the same track at once share one child.
// Lives on the app's event loop.
class TvSubtitleConverter {
public:
    TvSubtitleConverter(MediaToolSettings settings, std::shared_ptr<StreamBudget> budget);
    ~TvSubtitleConverter();
    TvSubtitleConverter(const TvSubtitleConverter&) = delete;
    TvSubtitleConverter& operator=(const TvSubtitleConverter&) = delete;

    // `done` is called once, on the event loop, unless the converter goes first.
    void convert(const std::string& videoFile, int track, const std::string& client,
                 std::function<void(TvSubtitleAnswer)> done);

private:
    MediaToolSettings _settings;
    std::shared_ptr<StreamBudget> _budget;
    std::unique_ptr<SharedMediaJobs> _jobs;
    std::shared_ptr<SubtitleTrackCache> _tracks;
};

} // namespace lumora
