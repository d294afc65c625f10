#pragma once

#include <cstdint>

#include <string>

#include <QByteArray>

#include "web_port/web_route.hpp"

class QTcpSocket;

namespace lumora {

class HttpRequestHead;
class LibraryService;
struct LibraryTreeSnapshot;

// The library's tree on the web port, as JSON (formats: docs/protocols/web-port.md):
// GET|HEAD /library[?folder=<relative folder>] one folder's sub-folders and videos, and
// GET|HEAD /library/all every video of the tree; gzip-packed for clients that take it.
class LibraryRoute : public WebRoute {
public:
    static constexpr const char* kPrefix = "/library";

    // `library` must outlive the route.
    explicit LibraryRoute(LibraryService& library);

    void answer(QTcpSocket* socket, const HttpRequestHead& head) override;

    static QByteArray folderJson(const LibraryTreeSnapshot& tree, const std::string& folder);
    static QByteArray allJson(const LibraryTreeSnapshot& tree);

private:
    LibraryService& _library;
    // The whole list is made once per version of the tree, and packed once.
    std::uint64_t _allVersion = 0;
    QByteArray _allPlain;
    QByteArray _allPacked;
};

} // namespace lumora
