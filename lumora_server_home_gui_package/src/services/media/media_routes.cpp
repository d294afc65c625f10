/*
 * Answers GET and HEAD requests under kPrefix with every served video's details as one JSON
 * object, one file's details, and its thumbnail picture. The combined body is assembled from
 * per-file JSON fragments cached by path and tagged with the library's revision. A library
 * listener drops changed fragments and queues them for a zero-interval timer that rebuilds them in
 * short slices, so a later request finds them ready. The whole body and its gzip form are reused
 * until the served path list or the library generation changes. The follow functions return
 * listeners that push the served paths into the library when a listing or tree really changes.
 */
#include "services/media/media_routes.hpp"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include "models/video_file/video_file_model.hpp"
#include "services/media/media_library.hpp"
#include "services/library/library_service.hpp"
#include "services/library/relative_path.hpp"
#include "services/library/served_videos.hpp"
#include "web_port/http_compression.hpp"
#include "web_port/http_request_head.hpp"
#include "web_port/http_response.hpp"
#include "web_port/request_target.hpp"

namespace lumora {

namespace {

// Nothing in these answers is a page: no script, style or frame may come of them.
constexpr const char* kSecurityPolicy =
    "default-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
// Longest stretch of fragment rebuilding per event-loop turn.
constexpr std::chrono::milliseconds kBuildSlice{4};

HttpResponse response(QByteArrayView status, QByteArrayView cacheControl = "no-cache")
{
    HttpResponse answer(status);
    answer.addSecurityFields(kSecurityPolicy).addField("Cache-Control", cacheControl);
    return answer;
}

HttpResponse notFound()
{
    return HttpResponse::text("404 Not Found", "Not found.")
        .addSecurityFields(kSecurityPolicy)
        .addField("Cache-Control", "no-cache");
}

// Vary is set in both branches because the body chosen depends on Accept-Encoding either way.
HttpResponse json(const QByteArray& plain, const QByteArray& packed)
{
    HttpResponse answer = response("200 OK");
    if (packed.isEmpty()) return answer.setBody("application/json", plain).addField("Vary", "Accept-Encoding");
    return answer.setBody("application/json", packed)
        .addField("Content-Encoding", "gzip")
        .addField("Vary", "Accept-Encoding");
}

// Replaces text that is not UTF-8 instead of throwing on it.
std::string dump(const nlohmann::ordered_json& json)
{
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

MediaRoutes::MediaRoutes(std::shared_ptr<MediaLibrary> library, ServedVideos& served)
    : _library(std::move(library)), _served(served)
{
    // A path may be queued more than once; _buildStale skips one already rebuilt.
    _listening = _library->listen([this](const std::vector<std::string>& changed) {
        for (const auto& path : changed) {
            _fragments.erase(path);
            _stale.push_back(path);
        }
        if (!changed.empty()) _builder.start();
    });
    // Zero interval: one slice per event-loop turn while work remains, leaving the loop free in
    // between.
    _builder.setInterval(0);
    QObject::connect(&_builder, &QTimer::timeout, &_builder, [this] { _buildStale(); });
}

void MediaRoutes::_buildStale()
{
    QElapsedTimer slice;
    slice.start();
    // The timer starts at zero, so each turn builds at least one fragment when any are queued.
    while (!_stale.empty() && slice.elapsed() < kBuildSlice.count()) {
        const std::string path = std::move(_stale.front());
        _stale.pop_front();
        // Skipped when already rebuilt, by an earlier queue entry or by _allDetails, or when the
        // file is no longer served.
        if (!_fragments.contains(path) && _served.relativePathOf(path)) _fragments.emplace(path, _fragment(path));
    }
    if (_stale.empty()) _builder.stop();
}

MediaRoutes::~MediaRoutes()
{
    // The listener captures this object, so it must be removed before the object goes.
    _library->unlisten(_listening);
}

LibraryService::Listener MediaRoutes::followVideoLists(std::weak_ptr<MediaLibrary> library, const ServedVideos& served)
{
    // The details are read again for a file whose key changed (its size, say).
    return [library, &served, last = std::shared_ptr<const LibraryService::VideoFiles>()](
               const LibraryService::Listing& listing) mutable {
        // Compared by pointer, not content: any new listing object pushes the paths again.
        // `served` is held by reference and must outlive the listener; once the library is gone,
        // nothing happens.
        if (listing.videos == last) return;
        last = listing.videos;
        if (const auto alive = library.lock()) alive->setPaths(served.paths());
    };
}

LibraryService::TreeListener MediaRoutes::followTree(std::weak_ptr<MediaLibrary> library, const ServedVideos& served)
{
    return [library, &served, last = LibraryTree::Snapshot()](const LibraryTree::Snapshot& tree) mutable {
        // The tree, by contrast, is compared by value.
        if (tree == last) return;
        last = tree;
        if (const auto alive = library.lock()) alive->setPaths(served.paths());
    };
}

void MediaRoutes::answer(QTcpSocket* socket, const HttpRequestHead& head)
{
    // A body (none is expected) is not read: the answer closes the connection.
    socket->write(respond(head));
    HttpResponse::close(socket);
}

QByteArray MediaRoutes::respond(const HttpRequestHead& head)
{
    // HEAD gets the same head as GET; bytes(withBody) leaves the body out.
    const bool withBody = head.method() != "HEAD";
    if (head.method() != "GET" && withBody)
        return HttpResponse::onlyGetAndHead()
            .addSecurityFields(kSecurityPolicy)
            .addField("Cache-Control", "no-cache")
            .bytes();
    const auto target = RequestTarget::parse(head.target());
    if (!target) return notFound().bytes(withBody);
    static const QByteArray details = QByteArray(kPrefix) + "/details";
    static const QByteArray thumbnail = QByteArray(kPrefix) + "/thumbnail";

    // Served with and without a trailing slash.
    if (target->path() == details || target->path() == details + "/")
        return _allDetails(HttpCompression::acceptsGzip(head), withBody);
    if (target->isUnder(details)) {
        // Only a listed file can be asked for; an unknown or undecodable name gets 404.
        const auto file = _listedPath(target->relativeBytesUnder(details));
        if (!file) return notFound().bytes(withBody);
        const QByteArray plain = QByteArray::fromStdString(dump(_library->details(*file).toJson(thumbnailUrl(*file))));
        return json(plain, HttpCompression::acceptsGzip(head) ? HttpCompression::gzip(plain) : QByteArray())
            .bytes(withBody);
    }
    if (target->isUnder(thumbnail)) {
        const auto file = _listedPath(target->relativeBytesUnder(thumbnail));
        if (!file) return notFound().bytes(withBody);
        const QByteArray version = QByteArray::fromStdString(_library->thumbnailVersion(*file));
        QFile picture(_library->thumbnailFile(*file));
        if (version.isEmpty() || !picture.open(QIODevice::ReadOnly)) return notFound().bytes(withBody);
        const QByteArray tag = '"' + version + '"';
        // Cached for a year only when the URL's v equals the current version. A new cache key
        // therefore means a new URL, and a stale v gets no-cache.
        const QByteArray cacheControl =
            target->queryValue("v") == QString::fromLatin1(version) ? "max-age=31536000, immutable" : "no-cache";
        const QByteArray asked = head.header("If-None-Match");
        // Matches "*" or any comma-separated tag equal to the quoted version: with version abc,
        // `"x", "abc"` matches.
        bool matches = asked.trimmed() == "*";
        for (const QByteArray& one : asked.split(',')) matches = matches || one.trimmed() == tag;
        if (matches)
            return HttpResponse("304 Not Modified")
                .addField("ETag", tag)
                .addField("Cache-Control", cacheControl)
                .head();
        return response("200 OK", cacheControl)
            .setBody("image/jpeg", picture.readAll())
            .addField("ETag", tag)
            .bytes(withBody);
    }
    return notFound().bytes(withBody);
}

MediaRoutes::Fragment MediaRoutes::_fragment(const std::string& path) const
{
    const MediaDetails details = _library->details(path);
    // The text is a `"relative path":{details}` member, ready to join the combined object; the
    // revision lets _allDetails spot a stale fragment.
    return {dump(nlohmann::ordered_json(_served.relativePathOf(path).value_or(std::string()))) + ":"
                + dump(details.toJson(thumbnailUrl(path))),
            details.state == MediaDetails::State::pending, _library->revision(path)};
}

QByteArray MediaRoutes::_allDetails(bool gzipped, bool withBody)
{
    std::vector<std::string> paths = _served.paths();
    // Rebuilt when the served list or the generation changed, or on the first request, when the
    // body is still empty.
    if (paths != _answeredPaths || _library->generation() != _answeredGeneration || _plainBody.isEmpty()) {
        // Fragments of paths no longer listed pile up; past twice the list plus 64 the cache
        // starts over. With 100 paths that is 264 entries.
        if (_fragments.size() > 2 * paths.size() + 64) _fragments.clear();
        std::size_t pending = 0;
        std::size_t length = 0;
        std::vector<const Fragment*> members;
        members.reserve(paths.size());
        for (const auto& path : paths) {
            auto found = _fragments.find(path);
            // A missing fragment is built and one with an older revision rebuilt; this also covers
            // paths the timer has not reached yet.
            if (found == _fragments.end())
                found = _fragments.emplace(path, _fragment(path)).first;
            else if (found->second.revision != _library->revision(path))
                found->second = _fragment(path);
            pending += found->second.pending;
            // The extra byte counts a comma, one more than needed: three 10-byte fragments give 33
            // against 32 written.
            length += found->second.text.size() + 1;
            members.push_back(&found->second);
        }
        // Written once into a buffer of the right size: a list of 10,000 videos is megabytes.
        const QByteArray head = "{\"pending\":" + QByteArray::number(qulonglong(pending)) + ",\"videos\":{";
        _plainBody.clear();
        _plainBody.reserve(qsizetype(head.size() + length + 2));
        _plainBody += head;
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i > 0) _plainBody += ',';
            _plainBody.append(members[i]->text.data(), qsizetype(members[i]->text.size()));
        }
        _plainBody += "}}";
        // The gzip form is made lazily, on the first request that accepts it.
        _gzipBody.clear();
        _answeredPaths = std::move(paths);
        _answeredGeneration = _library->generation();
    }
    if (gzipped && _gzipBody.isEmpty()) _gzipBody = HttpCompression::gzip(_plainBody);
    return json(_plainBody, gzipped ? _gzipBody : QByteArray()).bytes(withBody);
}

std::optional<std::string> MediaRoutes::_listedPath(const std::optional<std::string>& relativePath) const
{
    if (!relativePath) return std::nullopt;
    return _served.pathOf(std::string_view(*relativePath));
}

std::string MediaRoutes::thumbnailUrl(const std::string& path) const
{
    // Empty when the file has no thumbnail or is no longer served; the version goes into the URL
    // as v for the long cache.
    const std::string version = _library->thumbnailVersion(path);
    if (version.empty()) return {};
    const auto relativePath = _served.relativePathOf(path);
    if (!relativePath) return {};
    return std::string(kPrefix) + "/thumbnail/" + RelativePath::encoded(*relativePath).toStdString() + "?v=" + version;
}

} // namespace lumora
