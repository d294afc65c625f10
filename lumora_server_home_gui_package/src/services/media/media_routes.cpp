#include "services/media/media_routes.hpp"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include "core/server_gui/server_cubit.hpp"
#include "models/video_file/video_file_model.hpp"
#include "services/media/media_library.hpp"
#include "services/web_player/served_videos.hpp"
#include "web_port/http_compression.hpp"
#include "web_port/http_request_head.hpp"

namespace lumora {

namespace {

// Nothing in these answers is a page: no script, style or frame may come of them.
constexpr const char* kSecurityPolicy =
    "default-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
constexpr auto kAnswerTimeout = std::chrono::seconds(30);
constexpr std::chrono::milliseconds kBuildSlice{4};

QByteArray response(QByteArrayView status, QByteArrayView contentType, const QByteArray& body, bool withBody,
                    const QByteArray& extraFields = {}, QByteArrayView cacheControl = "no-cache")
{
    QByteArray text;
    text.reserve(1024 + (withBody ? body.size() : 0));
    text += "HTTP/1.1 " + status.toByteArray() + "\r\n";
    if (!contentType.isEmpty()) text += "Content-Type: " + contentType.toByteArray() + "\r\n";
    text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    text += "Content-Security-Policy: " + QByteArray(kSecurityPolicy) + "\r\n";
    text += "X-Content-Type-Options: nosniff\r\n";
    text += "Referrer-Policy: no-referrer\r\n";
    text += "Cache-Control: " + cacheControl.toByteArray() + "\r\n";
    text += extraFields;
    text += "Connection: close\r\n\r\n";
    if (withBody) text += body;
    return text;
}

QByteArray notFound(bool withBody)
{
    return response("404 Not Found", "text/plain; charset=utf-8", "Not found.\n", withBody);
}

// The path of a request target, and its query; absolute-form targets are not routed here.
std::pair<QByteArray, QByteArray> splitTarget(const QByteArray& target)
{
    QByteArray path = target;
    if (const qsizetype fragment = path.indexOf('#'); fragment >= 0) path.truncate(fragment);
    const qsizetype query = path.indexOf('?');
    if (query < 0) return {path, {}};
    return {path.left(query), path.mid(query + 1)};
}

QByteArray queryValue(const QByteArray& query, QByteArrayView name)
{
    for (const QByteArray& pair : query.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals >= 0 && QByteArrayView(pair).first(equals) == name) return pair.mid(equals + 1);
    }
    return {};
}

QByteArray jsonResponse(const std::string& json, bool gzipped, bool withBody)
{
    const QByteArray body = QByteArray::fromStdString(json);
    if (gzipped) {
        const QByteArray packed = HttpCompression::gzip(body);
        if (!packed.isEmpty())
            return response("200 OK", "application/json", packed, withBody,
                            "Content-Encoding: gzip\r\nVary: Accept-Encoding\r\n");
    }
    return response("200 OK", "application/json", body, withBody, "Vary: Accept-Encoding\r\n");
}

std::string dump(const nlohmann::ordered_json& json)
{
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

MediaRoutes::MediaRoutes(std::shared_ptr<MediaLibrary> library, ServedVideos& served)
    : _library(std::move(library)), _served(served)
{
    _listening = _library->listen([this](const std::vector<std::string>& changed) {
        for (const auto& path : changed) {
            _fragments.erase(path);
            _stale.push_back(path);
        }
        if (!changed.empty()) _builder.start();
    });
    _builder.setInterval(0);
    QObject::connect(&_builder, &QTimer::timeout, &_builder, [this] { _buildStale(); });
}

void MediaRoutes::_buildStale()
{
    QElapsedTimer slice;
    slice.start();
    while (!_stale.empty() && slice.elapsed() < kBuildSlice.count()) {
        const std::string path = std::move(_stale.front());
        _stale.pop_front();
        if (!_fragments.contains(path)
            && _served.pathOf(QString::fromStdString(VideoFileModel(path, 0).name())) == path)
            _fragments.emplace(path, _fragment(path));
    }
    if (_stale.empty()) _builder.stop();
}

MediaRoutes::~MediaRoutes()
{
    _library->unlisten(_listening);
}

void MediaRoutes::install(ServerCubit& cubit, std::shared_ptr<MediaLibrary> library)
{
    // Every new list, not only a new set of names: a file rewritten in place comes in a new list
    // (its size changed), and the library reads it again when its key changed.
    std::weak_ptr<MediaLibrary> weak = library;
    auto follow = [weak, last = std::shared_ptr<const ServerState::VideoFiles>()](const ServerState& state) mutable {
        const auto& files = state.sharedVideoFiles();
        if (files == last) return;
        last = files;
        const auto alive = weak.lock();
        if (!alive) return;
        std::vector<std::string> paths;
        if (files) {
            paths.reserve(files->size());
            for (const auto& file : *files) paths.push_back(file.path());
        }
        alive->setPaths(paths);
    };
    follow(cubit.state());
    cubit.listen(std::move(follow));
    auto routes = std::make_shared<MediaRoutes>(std::move(library), cubit.servedVideos());
    cubit.addWebRoute(kPrefix,
                      [routes](QTcpSocket* socket, const HttpRequestHead& head) { routes->answer(socket, head); });
}

void MediaRoutes::answer(QTcpSocket* socket, const HttpRequestHead& head)
{
    // A body (none is expected) is not read: the answer closes the connection.
    socket->write(respond(head));
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // A client that never takes its answer does not keep the connection.
    QTimer::singleShot(kAnswerTimeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->disconnectFromHost();
}

QByteArray MediaRoutes::respond(const HttpRequestHead& head)
{
    const bool withBody = head.method() != "HEAD";
    if (head.method() != "GET" && withBody)
        return response("405 Method Not Allowed", "text/plain; charset=utf-8", "Only GET and HEAD are answered here.\n",
                        true, "Allow: GET, HEAD\r\n");
    const auto [path, query] = splitTarget(head.target());
    static const QByteArray details = QByteArray(kPrefix) + "/details";
    static const QByteArray thumbnail = QByteArray(kPrefix) + "/thumbnail/";

    if (path == details || path == details + "/") return _allDetails(HttpCompression::acceptsGzip(head), withBody);
    if (path.startsWith(details + "/")) {
        const auto file = _listedPath(QByteArrayView(path).sliced(details.size() + 1));
        if (!file) return notFound(withBody);
        return jsonResponse(dump(_library->details(*file).toJson(thumbnailUrl(*file))),
                            HttpCompression::acceptsGzip(head), withBody);
    }
    if (path.startsWith(thumbnail)) {
        const auto file = _listedPath(QByteArrayView(path).sliced(thumbnail.size()));
        if (!file) return notFound(withBody);
        const QByteArray version = QByteArray::fromStdString(_library->thumbnailVersion(*file));
        QFile picture(_library->thumbnailFile(*file));
        if (version.isEmpty() || !picture.open(QIODevice::ReadOnly)) return notFound(withBody);
        const QByteArray tag = '"' + version + '"';
        const QByteArray cacheControl = queryValue(query, "v") == version ? "max-age=31536000, immutable" : "no-cache";
        const QByteArray fields = "ETag: " + tag + "\r\n";
        const QByteArray asked = head.header("If-None-Match");
        bool matches = asked.trimmed() == "*";
        for (const QByteArray& one : asked.split(',')) matches = matches || one.trimmed() == tag;
        if (matches) {
            QByteArray text = "HTTP/1.1 304 Not Modified\r\nETag: " + tag + "\r\nCache-Control: " + cacheControl
                              + "\r\nConnection: close\r\n\r\n";
            return text;
        }
        return response("200 OK", "image/jpeg", picture.readAll(), withBody, fields, cacheControl);
    }
    return notFound(withBody);
}

MediaRoutes::Fragment MediaRoutes::_fragment(const std::string& path) const
{
    const MediaDetails details = _library->details(path);
    return {dump(nlohmann::ordered_json(VideoFileModel(path, 0).name())) + ":"
                + dump(details.toJson(thumbnailUrl(path))),
            details.state == MediaDetails::State::pending, _library->revision(path)};
}

QByteArray MediaRoutes::_allDetails(bool gzipped, bool withBody)
{
    std::vector<std::string> paths = _served.paths();
    if (paths != _answeredPaths || _library->generation() != _answeredGeneration || _plainBody.isEmpty()) {
        if (_fragments.size() > 2 * paths.size() + 64) _fragments.clear();
        std::size_t pending = 0;
        std::size_t length = 0;
        std::vector<const Fragment*> members;
        members.reserve(paths.size());
        for (const auto& path : paths) {
            auto found = _fragments.find(path);
            if (found == _fragments.end())
                found = _fragments.emplace(path, _fragment(path)).first;
            else if (found->second.revision != _library->revision(path))
                found->second = _fragment(path);
            pending += found->second.pending;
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
        _gzipBody.clear();
        _answeredPaths = std::move(paths);
        _answeredGeneration = _library->generation();
    }
    if (gzipped && _gzipBody.isEmpty()) _gzipBody = HttpCompression::gzip(_plainBody);
    const bool packed = gzipped && !_gzipBody.isEmpty();
    return response("200 OK", "application/json", packed ? _gzipBody : _plainBody, withBody,
                    packed ? "Content-Encoding: gzip\r\nVary: Accept-Encoding\r\n" : "Vary: Accept-Encoding\r\n");
}

std::optional<std::string> MediaRoutes::_listedPath(QByteArrayView encodedName) const
{
    // One segment only: a '/' (plain or encoded) or a NUL never names a listed video.
    if (encodedName.isEmpty() || encodedName.contains('/')) return std::nullopt;
    const QByteArray raw = QByteArray::fromPercentEncoding(encodedName.toByteArray());
    if (raw.contains('/') || raw.contains('\0')) return std::nullopt;
    const QString name = QString::fromUtf8(raw);
    if (name.toUtf8() != raw) return std::nullopt;
    return _served.pathOf(name);
}

std::string MediaRoutes::thumbnailUrl(const std::string& path) const
{
    const std::string version = _library->thumbnailVersion(path);
    if (version.empty()) return {};
    const QString name = QString::fromStdString(VideoFileModel(path, 0).name());
    return std::string(kPrefix) + "/thumbnail/" + QUrl::toPercentEncoding(name).toStdString() + "?v=" + version;
}

} // namespace lumora
