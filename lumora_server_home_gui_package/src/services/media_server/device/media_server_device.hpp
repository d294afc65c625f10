#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "services/media_server/device/request_guard.hpp"
#include "services/media_server/tv_library.hpp"

struct _GUPnPContext; // NOLINT(bugprone-reserved-identifier): the C library's struct tag
struct _GUPnPRootDevice; // NOLINT(bugprone-reserved-identifier): the C library's struct tag
struct _GUPnPService; // NOLINT(bugprone-reserved-identifier): the C library's struct tag
struct _GUPnPServiceAction; // NOLINT(bugprone-reserved-identifier): the C library's struct tag
struct _GValue; // NOLINT(bugprone-reserved-identifier): the C library's struct tag
struct _SoupServer; // NOLINT(bugprone-reserved-identifier): the C library's struct tag
struct _SoupServerMessage; // NOLINT(bugprone-reserved-identifier): the C library's struct tag
struct _GHashTable; // NOLINT(bugprone-reserved-identifier): the C library's struct tag
struct _SoupMessageHeaders; // NOLINT(bugprone-reserved-identifier): the C library's struct tag

namespace lumora {

class ContentTree;

// The UPnP MediaServer:1 device (ContentDirectory:1, ConnectionManager:1) on GUPnP: SSDP on one
// address, the description, SOAP actions, eventing, and the videos' bytes, pictures and subtitles
// on the same HTTP port. Lives entirely in the TV media server's thread, whose GLib main context
// is the thread-default one while it is made and used.
// The protocol as Lumora speaks it: docs/protocols/tv-media-server.md.
class MediaServerDevice {
public:
    struct Settings {
        std::string address; // the chosen IPv4 address, numeric
        std::string friendlyName;
        std::string udn; // "uuid:…"
        std::string descriptionFolder; // a private folder holding the description and the SCPDs
        // Makes a video's own text subtitle tracks SubRip; without one they are not served.
        TvSubtitleConversion convertSubtitle;
    };

    // Why a device could not be made when the process or the system had no descriptor to spare
    // (EMFILE, ENFILE): worth trying again once some are back.
    struct OutOfDescriptors : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // Throws std::runtime_error when the address or the port cannot be used, OutOfDescriptors
    // when sockets cannot be made for want of descriptors.
    MediaServerDevice(const Settings& settings, std::shared_ptr<const ContentTree> tree);
    ~MediaServerDevice();
    MediaServerDevice(const MediaServerDevice&) = delete;
    MediaServerDevice& operator=(const MediaServerDevice&) = delete;

    // Says byebye: the device is withdrawn, though its objects live on until destroyed.
    void withdraw();
    // A new tree: SystemUpdateID and the changed containers' update IDs are evented.
    void setTree(std::shared_ptr<const ContentTree> tree);

    // "http://ADDRESS:PORT", where the description and every URL of the device are.
    const std::string& baseUrl() const { return _baseUrl; }
    // The description's URL, as SSDP announces it.
    std::string location() const;

    // Writes the description (with this name and UDN) and the SCPDs into `folder`.
    static void writeDescription(const std::string& folder, const std::string& friendlyName, const std::string& udn);
    static constexpr const char* kDescriptionFile = "MediaServer.xml";

private:
    static void _browse(_GUPnPService* service, _GUPnPServiceAction* action, void* self);
    static void _search(_GUPnPService* service, _GUPnPServiceAction* action, void* self);
    static void _simpleAction(_GUPnPService* service, _GUPnPServiceAction* action, void* self);
    static void _queryVariable(_GUPnPService* service, char* variable, _GValue* value, void* self);
    static void _ssdpMessage(void* client, const char* from, unsigned short port, int type,
                             _SoupMessageHeaders* headers, void* self);
    static void _early(_SoupServer* server, _SoupServerMessage* message, const char* path, _GHashTable* query,
                       void* self);
    static void _file(_SoupServer* server, _SoupServerMessage* message, const char* path, _GHashTable* query,
                      void* self);
    void _serveVideo(_SoupServerMessage* message, const std::string& key);
    void _serveConverted(_SoupServerMessage* message, const std::string& videoFile, int track);
    std::string _sourceProtocols() const;

    std::shared_ptr<const ContentTree> _tree;
    RequestGuard _guard;
    TvSubtitleConversion _convertSubtitle;
    _GUPnPContext* _context = nullptr;
    _GUPnPRootDevice* _root = nullptr;
    _GUPnPService* _directory = nullptr;
    _GUPnPService* _connections = nullptr;
    std::string _baseUrl;
};

} // namespace lumora
