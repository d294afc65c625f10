#pragma once

#include <cstddef>
#include <string>

#include "services/media_server/device/content_tree.hpp"

struct _GUPnPDIDLLiteWriter; // NOLINT(bugprone-reserved-identifier): the C library's struct tag

namespace lumora {

// One DIDL-Lite document, the Result of a Browse or Search, made with GUPnP-AV's writer. Items
// carry their bytes, picture and subtitles as URLs under `baseUrl` (the server's own HTTP port).
// What each object holds: docs/protocols/tv-media-server.md.
class DidlText {
public:
    explicit DidlText(std::string baseUrl);
    ~DidlText();
    DidlText(const DidlText&) = delete;
    DidlText& operator=(const DidlText&) = delete;

    void addContainer(const ContentTree::Container& container);
    void addItem(const ContentTree& tree, const ContentTree::Container& parent, std::size_t video);
    // Leaves out what `filter` does not ask for ("*" or empty keeps everything).
    std::string text(const std::string& filter);

    static std::string resourcePath(const ContentTree::Video& video);
    static std::string thumbnailPath(const ContentTree::Video& video);
    static std::string subtitlePath(const ContentTree::Video& video, std::size_t index);
    // "H:MM:SS.mmm", the form of a res's duration.
    static std::string durationText(double seconds);

private:
    std::string _baseUrl;
    _GUPnPDIDLLiteWriter* _writer;
    void* _secNamespace = nullptr;
};

} // namespace lumora
