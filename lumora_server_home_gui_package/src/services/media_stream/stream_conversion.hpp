#pragma once

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QString>

#include "services/media_stream/conversion_plan.hpp"

class QTcpSocket;

namespace lumora {

class MediaProbe;
class RequestTarget;
struct MediaToolSettings;

// The stream route's part in converting: what a request asks (`mode=convert`, `height`, `burn`,
// `ticket`), the plan for the file it names, and the answer when the server converts as many
// films as it can already. Format: docs/protocols/web-port.md ("/stream").
class StreamConversion {
public:
    struct Options {
        // The browser cannot decode the picture (or a subtitle is to be burnt in).
        bool convert = false;
        int height = ConversionPlan::kLargest;
        // Counts the file's subtitle tracks from 0, like the subtitle route's "track-N".
        std::optional<int> burn;
        QString ticket;
    };
    struct Prepared {
        // Nothing: the picture is copied.
        std::optional<ConversionPlan> plan;
        std::optional<int> burnStream;
        std::vector<std::pair<QByteArray, QByteArray>> fields;
    };

    // The options of `target`'s query, or the reason they are refused (a 400).
    static std::variant<Options, QByteArray> parse(const RequestTarget& target);

    // What a stream of the file `probe` describes gets for `options`. A request that cannot be
    // served (a subtitle track that is not pictures, no room for one more conversion) is
    // answered on `socket` here, and nothing is returned. A GET (not `headOnly`) ends the
    // conversion its ticket had, so a seek never waits for its own earlier stream.
    static std::optional<Prepared> prepare(QTcpSocket* socket, bool headOnly, const Options& options,
                                           const MediaProbe& probe, const MediaToolSettings& settings);

    // Subtitles made of pictures, which can only be burnt into a converted picture.
    static bool isPictureSubtitle(const std::string& codec);
};

} // namespace lumora
