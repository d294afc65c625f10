#pragma once

#include <memory>

#include "services/media_stream/media_tool.hpp"

namespace lumora {

class ServedVideos;
class StreamBudget;
class WebPort;

// Joins the stream and subtitle routes to the web port, so the web player can play films the
// browser cannot open as they are. Their formats: docs/protocols/web-port.md.
class MediaStreamRoutes {
public:
    // `videos` must outlive the routes. Returns the bound on FFmpeg children the routes share, for
    // others that start them on behalf of clients.
    static std::shared_ptr<StreamBudget> addTo(WebPort& port, ServedVideos& videos, MediaToolSettings settings = {});
};

} // namespace lumora
