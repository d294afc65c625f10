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

#include "services/library/library_service.hpp"
#include "web_port/web_route.hpp"

class QTcpSocket;

namespace lumora {

class HttpRequestHead;
class MediaLibrary;
class ServedVideos;

// The web port's media routes: the details of the listed videos and their thumbnails, for the web
// player. Files are found only among the listed videos (ServedVideos), by their path relative to
// the chosen folder. The routes' formats: docs/protocols/web-port.md ("/media").
class MediaRoutes : public WebRoute {
public:
    static constexpr const char* kPrefix = "/media";

    MediaRoutes(std::shared_ptr<MediaLibrary> library, ServedVideos& served);
    ~MediaRoutes() override;
    MediaRoutes(const MediaRoutes&) = delete;
    MediaRoutes& operator=(const MediaRoutes&) = delete;

    // Keeps `library` on every video `served` lists, at each listing of the top level it is given
    // (every new list, not only a new set of names: a file rewritten in place comes in a new list)
    // and each new tree.
    static LibraryService::Listener followVideoLists(std::weak_ptr<MediaLibrary> library, const ServedVideos& served);
    static LibraryService::TreeListener followTree(std::weak_ptr<MediaLibrary> library, const ServedVideos& served);

    void answer(QTcpSocket* socket, const HttpRequestHead& head) override;
    // The whole response (head and body) to a request.
    QByteArray respond(const HttpRequestHead& head);

    // "/media/thumbnail/<percent-encoded relative path>?v=<version>" of a listed path with a thumbnail.
    std::string thumbnailUrl(const std::string& path) const;

private:
    // One video's member of the whole list, `"<relative path>":DETAILS`, kept until its details change.
    struct Fragment {
        std::string text;
        bool pending = true;
        std::uint64_t revision = 0;
    };

    QByteArray _allDetails(bool acceptsGzip, bool withBody);
    std::optional<std::string> _listedPath(const std::optional<std::string>& relativePath) const;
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
