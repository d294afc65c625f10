#pragma once

#include "services/media_stream/media_tool.hpp"

namespace lumora {

class ServedVideos;
class WebPort;

// Joins the stream and subtitle routes to the web port, so the web player can play films the
// browser cannot open as they are. Their formats: docs/protocols/web-port.md.
class MediaStreamRoutes {
public:
    // `videos` must outlive the routes.
    static void addTo(WebPort& port, ServedVideos& videos, MediaToolSettings settings = {});
};

} // namespace lumora
