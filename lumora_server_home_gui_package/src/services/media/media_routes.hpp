#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QString>

class QTcpSocket;

namespace lumora {

class HttpRequestHead;
class MediaLibrary;
class ServedVideos;
class ServerCubit;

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

    MediaRoutes(std::shared_ptr<MediaLibrary> library, ServedVideos& served);

    // Keeps `library` following the controller's published video lists and adds the routes to its
    // web port. The library lives as long as the controller's web port.
    static void install(ServerCubit& cubit, std::shared_ptr<MediaLibrary> library);

    // Answers the request on `socket`, which it takes over and closes.
    void answer(QTcpSocket* socket, const HttpRequestHead& head) const;
    // The whole response (head and body) to a request.
    QByteArray respond(const HttpRequestHead& head) const;

    // "/media/thumbnail/<percent-encoded name>?v=<version>" of a listed path with a thumbnail.
    std::string thumbnailUrl(const std::string& path) const;

private:
    QByteArray _allDetails(bool acceptsGzip, bool withBody) const;
    std::optional<std::string> _listedPath(QByteArrayView encodedName) const;

    std::shared_ptr<MediaLibrary> _library;
    ServedVideos& _served;
};

} // namespace lumora
