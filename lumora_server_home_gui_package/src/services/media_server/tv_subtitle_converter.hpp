#pragma once

#include <functional>
#include <memory>
#include <string>

#include "services/media_server/tv_library.hpp"
#include "services/media_stream/media_tool.hpp"

class QObject;

namespace lumora {

class StreamBudget;
class SubtitleConversion;

// A video's own text subtitle track as SubRip, for TVs, converted as the web player's tracks are
// (SubtitleConversion): kept while the file is unchanged, one FFmpeg for requests for the same
// track at once, counted with the web player's streams in `budget`. Lives on the app's event loop.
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
    // Parent of the requests waiting for a conversion.
    std::unique_ptr<QObject> _requests;
    std::unique_ptr<SubtitleConversion> _conversion;
};

} // namespace lumora
