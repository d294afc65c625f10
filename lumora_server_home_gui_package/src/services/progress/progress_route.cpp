/*
 * Serves the playback-position endpoints. answer reads the body, and respond routes the request by
 * its path segments and method, checks the path against the listed videos, and makes the change
 * through ProgressStore. Every write goes through _refusedWrite, which checks the origin, media
 * type and per-address rate. Each change then calls _saved, which schedules one delayed flush for
 * all changes made in that window, and calls the optional change callback.
 */
#include "services/progress/progress_route.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QTcpSocket>

#include <nlohmann/json.hpp>

#include "web_port/http_request_head.hpp"
#include "web_port/http_response.hpp"
#include "web_port/request_body_reader.hpp"
#include "web_port/request_target.hpp"

namespace lumora {

namespace {

using OrderedJson = nlohmann::ordered_json;

constexpr std::size_t kLongestDeviceName = 100;

// The JSON keys follow the order in which they are assigned, because ordered_json keeps insertion
// order.
OrderedJson toJson(const PlaybackProgress& progress)
{
    OrderedJson json;
    json["path"] = progress.path;
    json["position"] = progress.position;
    json["duration"] = progress.duration;
    json["lastWatched"] = progress.lastWatched;
    json["watched"] = progress.watched;
    json["device"] = progress.device;
    return json;
}

HttpResponse jsonAnswer(const OrderedJson& json)
{
    HttpResponse response("200 OK");
    // Using error_handler_t::replace means invalid UTF-8 in a stored string is written as
    // replacement characters and does not make dump throw.
    response.setBody("application/json",
                     QByteArray::fromStdString(json.dump(-1, ' ', false, OrderedJson::error_handler_t::replace)));
    response.addField("Cache-Control", "no-store");
    return response;
}

// Returns nothing when the value is missing, is not a number, is NaN or infinite, or is negative.
// Zero is accepted.
std::optional<double> number(const OrderedJson& json, const char* name)
{
    const auto found = json.find(name);
    if (found == json.end() || !found->is_number()) return std::nullopt;
    const double value = found->get<double>();
    if (!std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

// A missing or non-string device becomes an empty name, and a longer name is cut to its first 100
// bytes.
std::string deviceOf(const OrderedJson& json)
{
    const auto found = json.find("device");
    if (found == json.end() || !found->is_string()) return {};
    std::string device = found->get<std::string>();
    if (device.size() > kLongestDeviceName) device.resize(kLongestDeviceName);
    return device;
}

} // namespace

ProgressRoute::ProgressRoute(std::shared_ptr<ProgressStore> store, Resolve resolve, Clock clock)
    : _store(std::move(store)), _resolve(std::move(resolve)), _clock(std::move(clock))
{
    // The timer fires once per start, and its only job is to write the store's pending changes.
    _flush.setSingleShot(true);
    QObject::connect(&_flush, &QTimer::timeout, [this] { _store->flush(); });
}

ProgressRoute::~ProgressRoute()
{
    // Writes whatever is still pending when the route is destroyed.
    _store->flush();
}

ProgressRoute::Clock ProgressRoute::systemClock()
{
    return [] {
        return std::int64_t(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
    };
}

void ProgressRoute::answer(QTcpSocket* socket, const HttpRequestHead& head)
{
    const QHostAddress client = socket->peerAddress();
    // The head is copied into the reader's callback: the caller's ends with this call.
    RequestBodyReader::read(socket, head, kMaxBody, [this, head, client](QTcpSocket* from, QByteArray body) {
        // A HEAD request is answered with the same response as the matching method, but without
        // the body.
        respond(head, client, body).send(from, head.method() != "HEAD");
    });
}

HttpResponse ProgressRoute::respond(const HttpRequestHead& head, const QHostAddress& client, const QByteArray& body)
{
    const auto target = RequestTarget::parse(head.target());
    const auto segments = target ? target->segmentsUnder(kPrefix) : std::nullopt;
    // A target that does not parse, or that falls outside /progress, gets 404.
    if (!segments) return HttpResponse::text("404 Not Found", "Nothing is here.");
    const QByteArray& method = head.method();
    // The bare /progress path serves only the list. HEAD builds the list without reading the
    // store.
    if (segments->isEmpty()) {
        if (method == "GET" || method == "HEAD") return _list(method == "GET");
        return HttpResponse::onlyGetAndHead();
    }
    if (method != "PUT" && method != "POST" && method != "DELETE") {
        HttpResponse response =
            HttpResponse::text("405 Method Not Allowed", "Positions are written with PUT, POST or DELETE.");
        response.addField("Allow", "PUT, POST, DELETE");
        return response;
    }
    // All checks on the write, including the rate limit, run before the path is looked at, so a
    // refused write costs no file lookup.
    if (auto refused = _refusedWrite(head, client)) return *refused;

    QStringList parts = *segments;
    // Example: POST /progress/Movies/a.mkv/watched has segments [Movies, a.mkv, watched], and
    // after the last one is removed the path is "Movies/a.mkv".
    if (method == "POST") {
        if (parts.size() < 2 || parts.last() != u"watched")
            return HttpResponse::text("404 Not Found", "A video is marked watched at <path>/watched.");
        parts.removeLast();
    }
    // Any empty, ".", ".." or NUL-containing segment is refused before the path is passed to
    // _resolve.
    for (const QString& part : parts)
        if (part.isEmpty() || part == u"." || part == u".." || part.contains(u'\0'))
            return HttpResponse::text("404 Not Found", "This is not a listed video.");
    const std::string path = parts.join(u'/').toStdString();
    const auto file = _resolve(path);
    // The file must both be listed and exist on disk, because records are matched by device, inode
    // and size.
    const auto identity = file ? FileIdentity::of(*file) : std::nullopt;
    if (!identity) return HttpResponse::text("404 Not Found", "This is not a listed video.");

    OrderedJson json = OrderedJson::object();
    // An empty body counts as an empty object, so a DELETE or POST may be sent without one.
    if (!body.isEmpty()) {
        // Parsing is done with exceptions off: malformed JSON becomes a discarded value, which the
        // object check then rejects.
        json = OrderedJson::parse(body.constData(), body.constData() + body.size(), nullptr, false);
        if (!json.is_object()) return HttpResponse::text("400 Bad Request", "The body is not a JSON object.");
    }
    if (method == "DELETE") {
        _store->forget(path);
        _saved();
        if (_changed) _changed(path);
        return HttpResponse("204 No Content");
    }
    if (method == "POST") {
        const auto progress = _store->markWatched(path, *identity, deviceOf(json), _clock());
        _saved();
        if (_changed) _changed(path);
        return jsonAnswer(toJson(progress));
    }
    const auto position = number(json, "position");
    if (!position) return HttpResponse::text("400 Bad Request", "\"position\" is a number of seconds.");
    // A missing duration defaults to 0, and save takes 0 to mean keep the stored duration. A
    // duration that is present but invalid is refused.
    const auto duration = json.contains("duration") ? number(json, "duration") : std::optional<double>(0);
    if (!duration) return HttpResponse::text("400 Bad Request", "\"duration\" is a number of seconds.");
    const auto before = _store->find(path, *identity);
    const auto progress = _store->save(path, *identity, *position, *duration, deviceOf(json), _clock());
    // The change is reported only when the record really changed. A position that is too short to
    // keep, with nothing stored before, leaves nothing to report.
    if (progress != before) {
        _saved();
        if (_changed) _changed(path);
    }
    return progress ? jsonAnswer(toJson(*progress)) : HttpResponse("204 No Content");
}

HttpResponse ProgressRoute::_list(bool withBody)
{
    OrderedJson videos = OrderedJson::array();
    if (withBody) {
        // Only records whose path still resolves to a listed video are returned, in the store's
        // newest-first order.
        for (const auto& progress : _store->all())
            if (_resolve(progress.path)) videos.push_back(toJson(progress));
    }
    OrderedJson json;
    json["videos"] = std::move(videos);
    return jsonAnswer(json);
}

std::optional<HttpResponse> ProgressRoute::_refusedWrite(const HttpRequestHead& head, const QHostAddress& client)
{
    // Browsers send Origin with every write; only the page this port serves may write. A form
    // posted by another site carries that site's origin (or "null"), and a script of another site
    // cannot send JSON here without a preflight, which this port never grants.
    const QByteArray origin = head.header("Origin");
    const QByteArray host = head.header("Host");
    if (origin.isEmpty() || host.isEmpty() || origin != "http://" + host)
        return HttpResponse::text("403 Forbidden", "Positions are written by this server's own page only.");
    const QByteArray site = head.header("Sec-Fetch-Site");
    if (!site.isEmpty() && site != "same-origin")
        return HttpResponse::text("403 Forbidden", "Positions are written by this server's own page only.");
    // Only PUT needs JSON. POST and DELETE may arrive with an empty body.
    if (head.method() == "PUT" && !head.header("Content-Type").trimmed().toLower().startsWith("application/json"))
        return HttpResponse::text("415 Unsupported Media Type", "A position is sent as application/json.");

    const std::int64_t now = _clock();
    // When more than 1024 addresses are tracked, buckets left untouched for over 10 seconds are
    // dropped.
    if (_buckets.size() > 1024)
        std::erase_if(_buckets, [&](const auto& entry) { return now - entry.second.filled > 10'000; });
    Bucket& bucket = _buckets[client.toString()];
    // A new bucket starts full, because its fill time is 0 and the refill is capped at
    // kWriteBurst. Example: a client with 0 tokens that waits 300 ms gains 3 tokens.
    bucket.tokens = std::min(kWriteBurst, bucket.tokens + double(now - bucket.filled) / 1000.0 * kWritesPerSecond);
    bucket.filled = now;
    if (bucket.tokens < 1) {
        HttpResponse response = HttpResponse::text("429 Too Many Requests", "Too many writes; try again in a moment.");
        response.addField("Retry-After", "1");
        return response;
    }
    bucket.tokens -= 1;
    return std::nullopt;
}

void ProgressRoute::_saved()
{
    // A running timer is not restarted, so the first unsaved write sets when the batch is flushed,
    // 3 seconds later.
    if (_store->hasPending() && !_flush.isActive()) _flush.start(kFlushDelay);
}

} // namespace lumora
