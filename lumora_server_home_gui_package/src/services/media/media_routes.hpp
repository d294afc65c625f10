#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QTimer>

class QTcpSocket;

namespace lumora {

class HttpRequestHead;
class LibraryService;
class MediaLibrary;
class ServedVideos;

// The web port's media routes: the details of the listed videos and their thumbnails, for the web
// player. Files are found only among the listed videos (ServedVideos), by their name.
//
// GET|HEAD /media/details -> 200 application/json
//   {"pending":N,"videos":{"<file name>":DETAILS,…}} for every listed video, N of them pending.
// GET|HEAD /media/details/<percent-encoded name> -> 200 DETAILS, or 404 for a name not listed.
//   DETAILS: {"state":"ready"|"pending"|"unknown",
//             "duration":12.5 (seconds) or null,
//             "container":"matroska"                                   (left out when unknown),
//             "video":{"codec":"h264","profile":"High","width":1920,"height":1080} or null
//                                                                        (profile left out when none),
//             "audio":[{"codec":"ac3","channels":6,"language":"eng","title":"…"}]
//                                                                        (left out when no track),
//             "subtitles":[{"codec":"subrip","text":true,"language":"eng","title":"…"}]
//                                                                        (left out when no track),
//             "thumbnail":"/media/thumbnail/<percent-encoded name>?v=<version>" or null}
//   A track's "language" and "title" are left out when empty (or "und").
//   Sent gzip-compressed to clients that accept it.
// GET|HEAD /media/thumbnail/<percent-encoded name>[?v=<version>] -> 200 image/jpeg with a strong
//   ETag "<version>"; with the current version, Cache-Control "max-age=31536000, immutable",
//   otherwise "no-cache". 304 when If-None-Match names the current version; 404 when the video
//   is not listed or has no thumbnail.
// Other methods: 405 with "Allow: GET, HEAD". Anything else under /media: 404.
class MediaRoutes {
public:
    static constexpr const char* kPrefix = "/media";

    using Route = std::function<void(QTcpSocket*, const HttpRequestHead&)>;
    using AddRoute = std::function<void(QByteArray prefix, Route route)>;

    MediaRoutes(std::shared_ptr<MediaLibrary> library, ServedVideos& served);
    ~MediaRoutes();
    MediaRoutes(const MediaRoutes&) = delete;
    MediaRoutes& operator=(const MediaRoutes&) = delete;

    // Keeps `details` following the library's video lists and adds the routes with `add`. The
    // details live as long as the routes; `videos` must outlive them.
    static void install(LibraryService& videos, std::shared_ptr<MediaLibrary> details, const AddRoute& add);

    // Answers the request on `socket`, which it takes over and closes.
    void answer(QTcpSocket* socket, const HttpRequestHead& head);
    // The whole response (head and body) to a request.
    QByteArray respond(const HttpRequestHead& head);

    // "/media/thumbnail/<percent-encoded name>?v=<version>" of a listed path with a thumbnail.
    std::string thumbnailUrl(const std::string& path) const;

private:
    // One video's member of the whole list, `"<name>":DETAILS`, kept until its details change.
    struct Fragment {
        std::string text;
        bool pending = true;
        std::uint64_t revision = 0;
    };

    QByteArray _allDetails(bool acceptsGzip, bool withBody);
    std::optional<std::string> _listedPath(QByteArrayView encodedName) const;
    Fragment _fragment(const std::string& path) const;
    void _buildStale();

    std::shared_ptr<MediaLibrary> _library;
    ServedVideos& _served;
    int _listening = -1;
    // The whole list is asked for again and again (the page polls while details arrive): its
    // members are kept, and the answer itself until a detail or the list changes.
    std::unordered_map<std::string, Fragment> _fragments;
    std::vector<std::string> _answeredPaths;
    std::uint64_t _answeredGeneration = 0;
    // Members whose details changed are made again in short slices on the event loop, so the
    // next request finds them ready rather than making thousands at once.
    std::deque<std::string> _stale;
    QTimer _builder;
    QByteArray _plainBody;
    QByteArray _gzipBody;
};

} // namespace lumora
