/*
 * Reads the stream route's conversion options from the query and, once the file has been probed,
 * turns them into a decision: copy the picture, convert it under a plan, or refuse with an answer
 * already sent on the socket. `parse` runs first and checks only the syntax of `mode`, `height`,
 * `burn` and `ticket`. `prepare` runs later, with the probe, to check the burn track against the
 * file's subtitle tracks and to ask `ConversionPlan::decide`. For a conversion it also checks for
 * room in the shared `ConversionLimit`, keyed by ticket. It returns the response fields the caller
 * adds to its 200 head.
 */
#include "services/media_stream/stream_conversion.hpp"

#include <QRegularExpression>

#include "services/media_stream/conversion_limit.hpp"
#include "services/media_stream/media_probe.hpp"
#include "services/media_stream/media_tool.hpp"
#include "services/media_stream/stream_answer.hpp"
#include "web_port/request_target.hpp"

namespace lumora {

namespace {

// Accepts one to four ASCII digits whose value is at most `most`, else nullopt. Empty text, signs,
// spaces and "12345" all fail. "0720" gives 720. The length cap keeps `toInt` far from int
// overflow.
std::optional<int> number(const QString& text, int most)
{
    if (text.isEmpty() || text.size() > 4) return std::nullopt;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return std::nullopt;
    const int value = text.toInt();
    return value <= most ? std::optional(value) : std::nullopt;
}

} // namespace

bool StreamConversion::isPictureSubtitle(const std::string& codec)
{
    return codec == "hdmv_pgs_subtitle" || codec == "dvd_subtitle" || codec == "dvb_subtitle";
}

std::variant<StreamConversion::Options, QByteArray> StreamConversion::parse(const RequestTarget& target)
{
    Options options;
    // With no `mode` in the query, the picture is repackaged.
    const QString mode = target.queryValue("mode").value_or("repackage");
    if (mode != u"repackage" && mode != u"convert") return QByteArray("mode must be repackage or convert.");
    options.convert = mode == u"convert";
    if (const auto height = target.queryValue("height")) {
        const auto value = number(*height, 9999);
        // Height must be 144 to 9999 lines; "0144" counts as 144.
        if (!value || *value < 144) return QByteArray("height must be a number of lines, 144 or more.");
        options.height = *value;
    }
    if (const auto burn = target.queryValue("burn")) {
        // Only the syntax is checked here; whether the track exists and is made of pictures is
        // known only after probing, in `prepare`.
        options.burn = number(*burn, 9999);
        if (!options.burn) return QByteArray("burn must be the number of a subtitle track, from 0.");
    }
    options.ticket = target.queryValue("ticket").value_or(QString());
    // The pattern allows zero characters, so a missing ticket (an empty string) passes.
    static const QRegularExpression ticket(QStringLiteral("^[A-Za-z0-9_-]{0,64}$"));
    if (!ticket.match(options.ticket).hasMatch()) return QByteArray("ticket must be up to 64 letters, digits, - or _.");
    return options;
}

std::optional<StreamConversion::Prepared> StreamConversion::prepare(QTcpSocket* socket, bool headOnly,
                                                                    const Options& options, const MediaProbe& probe,
                                                                    const MediaToolSettings& settings)
{
    Prepared prepared;
    std::optional<int> burnStream;
    if (options.burn) {
        const auto tracks = probe.streamsOf("subtitle");
        // The range test runs first, so `tracks[]` is never indexed past its end, and `number`
        // allows no negative value.
        if (*options.burn >= int(tracks.size()) || !isPictureSubtitle(tracks[std::size_t(*options.burn)].codec)) {
            StreamAnswer::sendText(socket, headOnly, "400 Bad Request",
                                   "burn must name a subtitle track made of pictures (PGS, DVD or DVB).");
            return std::nullopt;
        }
        // The file-wide stream index is kept, not the count among subtitle tracks that the query
        // used.
        burnStream = tracks[std::size_t(*options.burn)].index;
    }
    const auto videos = probe.streamsOf("video");
    // With no video stream the picture stays default, and the check after `decide` repackages in
    // any case.
    ConversionPlan::Picture picture;
    if (!videos.empty())
        picture = {.codec = videos.front().codec,
                   .pixelFormat = videos.front().pixelFormat,
                   .width = videos.front().width,
                   .height = videos.front().height,
                   .rotation = videos.front().rotation};
    // `decodesPicture` is true exactly when the client asked for `repackage`; a burn request also
    // pushes toward converting.
    const auto plan =
        ConversionPlan::decide(picture, {.decodesPicture = !options.convert, .playsFile = false},
                               {.height = options.height, .burnSubtitles = bool(burnStream)}, ConversionLimit::cores());
    // Any way but `convert`, or a file without pictures, leaves `plan` empty and marks the answer
    // as repackaged.
    if (plan.way != ConversionPlan::Way::convert || videos.empty()) {
        prepared.fields.emplace_back("X-Stream-Conversion", "repackage");
        return prepared;
    }
    ConversionLimit& limit = *settings.conversions;
    // Room is judged per ticket; the count of running conversions goes into both the message and
    // `X-Stream-Conversions`.
    if (!limit.hasRoomFor(options.ticket)) {
        const int running = limit.running(options.ticket);
        StreamAnswer::withFields(
            HttpResponse::text("503 Service Unavailable", "The server is converting " + QByteArray::number(running)
                                                              + " films already; try again in a moment."))
            .addField("Retry-After", "5")
            .addField("X-Stream-Conversion", "busy")
            .addField("X-Stream-Conversions", QByteArray::number(running))
            .send(socket, !headOnly);
        return std::nullopt;
    }
    // A HEAD only learns whether there is room now; only a GET takes over the ticket's place.
    if (!headOnly) limit.replace(options.ticket);
    prepared.plan = plan;
    prepared.burnStream = burnStream;
    prepared.fields.emplace_back("X-Stream-Conversion", "convert");
    // For example, a 1280 by 720 plan gives "1280x720".
    prepared.fields.emplace_back("X-Stream-Size",
                                 QByteArray::number(plan.width) + "x" + QByteArray::number(plan.height));
    return prepared;
}

} // namespace lumora
