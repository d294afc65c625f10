#pragma once

#include <functional>

#include <QByteArray>

#include "services/media_stream/media_tool.hpp"

class QTcpSocket;

namespace lumora {

class HttpRequestHead;
class ServedVideos;

// Joins the stream and subtitle routes to the web port, so the web player can play films the
// browser cannot open as they are.
class MediaStreamRoutes {
public:
    using Route = std::function<void(QTcpSocket*, const HttpRequestHead&)>;
    using AddRoute = std::function<void(QByteArray prefix, Route route)>;

    // `videos` must outlive the routes.
    static void addTo(const AddRoute& add, ServedVideos& videos, const MediaToolSettings& settings = {});
};

} // namespace lumora
