#pragma once

#include <optional>

#include <QByteArray>
#include <QByteArrayView>

namespace lumora {

// WebVTT text as FFmpeg writes it, with its cue times moved so they match a stream that starts
// later into the film.
class WebVttText {
public:
    // Every cue moved `seconds` earlier; a cue that ends by then is dropped, one that is showing
    // then starts at 0. Blocks without times (NOTE, STYLE) stay as they are.
    static QByteArray shifted(const QByteArray& text, double seconds);

    // "01:02:03.456" or "02:03.456"; nothing for anything else.
    static std::optional<double> parseTime(QByteArrayView text);
    // Always "hh:mm:ss.ttt".
    static QByteArray formatTime(double seconds);
};

} // namespace lumora
