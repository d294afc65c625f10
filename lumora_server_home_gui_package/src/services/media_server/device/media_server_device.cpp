/*
 * Implements the UPnP MediaServer on GUPnP and libsoup. The constructor writes the description
 * files, creates the context and root device, and connects static callbacks that get this object
 * as user data. Browse and Search read the current ContentTree, sort and page its entries and
 * answer in DIDL-Lite; the smaller actions and variable queries answer fixed or tree-derived
 * values. HTTP requests first pass _early, which applies the RequestGuard limits on headers alone,
 * then _file serves videos through FileStream and small files from disk, or waits for a converted
 * subtitle track. setTree swaps the tree and notifies subscribers.
 */
#include "services/media_server/device/media_server_device.hpp"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSaveFile>

#include <libgupnp-av/gupnp-av.h>
#include <libgupnp/gupnp.h>
#include <libsoup/soup.h>

#include "services/media_server/device/content_tree.hpp"
#include "services/media_server/device/didl_text.hpp"
#include "services/media_server/device/dlna_profile.hpp"
#include "services/library/natural_order.hpp"
#include "services/media_server/device/search_criteria.hpp"

namespace lumora {

namespace {

// Service types looked up on the root device to find the two services.
constexpr const char* kDirectoryType = "urn:schemas-upnp-org:service:ContentDirectory";
constexpr const char* kConnectionsType = "urn:schemas-upnp-org:service:ConnectionManager";
// Exactly the properties sortKeys recognises, reported by GetSortCapabilities.
constexpr const char* kSortCapabilities = "dc:title,dc:date,upnp:class";
constexpr const char* kSearchCapabilities = "dc:title,upnp:class,@refID";
// A Browse asking for everything (RequestedCount 0) gets at most this many; the client sees
// NumberReturned below TotalMatches and asks for the rest.
constexpr guint kMaxReturned = 5000;
// Files read whole into an answer (pictures, subtitles) are small; anything larger is refused.
constexpr goffset kMaxSmallFile = goffset{16} * 1024 * 1024;
// Largest single read in FileStream::pump, so memory per stream stays at one chunk.
constexpr gsize kChunk = gsize{256} * 1024;
// These get only early checks here, with no handler of this device's own.
constexpr const char* kControlPaths[] = {"/ContentDirectory/control", "/ConnectionManager/control",
                                         "/ContentDirectory/event", "/ConnectionManager/event"};

// UPnP ContentDirectory error codes.
constexpr guint kInvalidArgs = 402;
constexpr guint kNoSuchObject = 701;
constexpr guint kBadSearchCriteria = 708;
constexpr guint kBadSortCriteria = 709;
constexpr guint kNoSuchContainer = 710;
constexpr guint kBadConnection = 706;

// A missing or null string argument becomes "".
std::string stringArgument(GUPnPServiceAction* action, const char* name)
{
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_STRING);
    gupnp_service_action_get_value(action, name, &value);
    const char* text = g_value_get_string(&value);
    std::string result = text ? text : "";
    g_value_unset(&value);
    return result;
}

// The value is 0 when the argument cannot be read, since g_value_init sets it to 0 first.
guint numberArgument(GUPnPServiceAction* action, const char* name)
{
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_UINT);
    gupnp_service_action_get_value(action, name, &value);
    const guint result = g_value_get_uint(&value);
    g_value_unset(&value);
    return result;
}

// Browse and Search share the same four outputs and always report success through here.
void returnResult(GUPnPServiceAction* action, const std::string& didl, guint returned, guint total, guint updateId)
{
    gupnp_service_action_set(action, "Result", G_TYPE_STRING, didl.c_str(), "NumberReturned", G_TYPE_UINT, returned,
                             "TotalMatches", G_TYPE_UINT, total, "UpdateID", G_TYPE_UINT, updateId, nullptr);
    gupnp_service_action_return_success(action);
}

// An entry to list, holding an index into the tree's containers or videos, so sorting moves
// indices rather than titles.
struct Child {
    bool container;
    std::size_t index;
};

struct SortKey {
    enum class Property { title, date, kind } property;
    bool ascending;
};

// Keys this server sorts by; others are ignored, as TVs send what they like and expect an answer.
std::optional<std::vector<SortKey>> sortKeys(const std::string& text)
{
    // Pieces are split on commas and trimmed of spaces; an empty piece is skipped, and a sign
    // without a name returns nullopt (709 to the caller). "+dc:date, -dc:title,upnp:foo" gives
    // date ascending then title descending, with upnp:foo dropped. An empty text gives no keys,
    // which callers treat as the stored order.
    std::vector<SortKey> keys;
    std::size_t at = 0;
    // Using <= visits the empty piece after a trailing comma; at then passes the end and the loop
    // stops.
    while (at <= text.size()) {
        std::size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        std::string key = text.substr(at, end - at);
        at = end + 1;
        key.erase(0, key.find_first_not_of(' '));
        // For a piece of only spaces the first erase already empties it, and this erase of npos +
        // 1 = 0 leaves it empty.
        key.erase(key.find_last_not_of(' ') + 1);
        if (key.empty()) continue;
        bool ascending = true;
        if (key.front() == '+' || key.front() == '-') {
            ascending = key.front() == '+';
            key.erase(0, 1);
        }
        if (key.empty()) return std::nullopt;
        if (key == "dc:title")
            keys.push_back({SortKey::Property::title, ascending});
        else if (key == "dc:date")
            keys.push_back({SortKey::Property::date, ascending});
        else if (key == "upnp:class")
            keys.push_back({SortKey::Property::kind, ascending});
    }
    return keys;
}

// Titles compare in natural order. Containers count as date 0, so they sort before videos when
// dates ascend. The kind key puts containers before items when ascending. stable_sort keeps the
// incoming order among equal entries.
void sortChildren(const ContentTree& tree, std::vector<Child>& children, const std::vector<SortKey>& keys)
{
    if (keys.empty()) return;
    const auto title = [&](const Child& child) -> const std::string& {
        return child.container ? tree.containerAt(child.index).title : tree.videoAt(child.index).title;
    };
    const auto date = [&](const Child& child) -> std::int64_t {
        return child.container ? 0 : tree.videoAt(child.index).file.modified;
    };
    std::stable_sort(children.begin(), children.end(), [&](const Child& a, const Child& b) {
        for (const auto& key : keys) {
            int order = 0;
            switch (key.property) {
            case SortKey::Property::title: order = NaturalOrder::compare(title(a), title(b)); break;
            case SortKey::Property::date: order = date(a) < date(b) ? -1 : (date(a) > date(b) ? 1 : 0); break;
            case SortKey::Property::kind: order = a.container == b.container ? 0 : (a.container ? -1 : 1); break;
            }
            // The first key that differs decides; a descending key reverses its comparison.
            if (order != 0) return key.ascending ? order < 0 : order > 0;
        }
        return false;
    });
}

// GIO names running out of descriptors by its own code; GSSDP and GUPnP pass on the text of
// the error beneath theirs.
[[noreturn]] void throwFor(GError*& error, const std::string& what)
{
    // error is taken by reference so it can be cleared here. A null error gives "unknown error"
    // and a plain runtime_error.
    const std::string text = error ? error->message : "unknown error";
    const bool outOfDescriptors = error
                                  && (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TOO_MANY_OPEN_FILES)
                                      || text.find(g_strerror(EMFILE)) != std::string::npos
                                      || text.find(g_strerror(ENFILE)) != std::string::npos);
    g_clear_error(&error);
    if (outOfDescriptors) throw MediaServerDevice::OutOfDescriptors(what + text);
    throw std::runtime_error(what + text);
}

// Reads a file from the Qt resource folder; a missing one throws, and start reports that as its
// failure.
QByteArray resourceText(const char* name)
{
    QFile file(QStringLiteral(":/media_server/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(std::string("missing resource ") + name);
    return file.readAll();
}

// The friendly name and UDN go into XML text, so characters such as & and < are escaped first.
QByteArray escapedXml(const std::string& text)
{
    return QString::fromStdString(text).toHtmlEscaped().toUtf8();
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves any earlier file as it was.
void writeFile(const std::string& folder, const char* name, const QByteArray& bytes)
{
    QSaveFile file(QString::fromStdString(folder) + u'/' + QLatin1String(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("cannot write the device description into " + folder);
}

// A video's bytes, read in chunks as the client takes them, so neither memory nor a stalled
// reader grows with the file, and a file cut short while it is read ends the answer early.
struct FileStream {
    // Owned by the stream and closed when the stream is deleted.
    int descriptor = -1;
    // File offset of the next read.
    goffset next = 0;
    // Bytes still owed to the client for the promised length.
    goffset remaining = 0;
    SoupServerMessage* message = nullptr;

    ~FileStream()
    {
        if (descriptor >= 0) ::close(descriptor);
    }

    // Appends at most one chunk per call. Each wrote-chunk signal calls it again, so only one
    // chunk waits in memory. When nothing remains, it completes the body. Example: 600000 bytes go
    // as 262144, 262144 and 75712, then completion.
    void pump()
    {
        SoupMessageBody* body = soup_server_message_get_response_body(message);
        if (remaining <= 0) {
            soup_message_body_complete(body);
            return;
        }
        const gsize wanted = gsize(std::min<goffset>(remaining, goffset(kChunk)));
        auto* buffer = static_cast<char*>(g_malloc(wanted));
        // pread reads at an explicit offset, so reads do not depend on the descriptor's own
        // position.
        const ssize_t got = ::pread(descriptor, buffer, wanted, next);
        // 0 means the file ended before the promised length; a negative value is a read error.
        if (got <= 0) {
            g_free(buffer);
            // The promised length cannot be sent: the connection is dropped rather than padded.
            if (GSocket* socket = soup_server_message_get_socket(message)) g_socket_close(socket, nullptr);
            soup_message_body_complete(body);
            remaining = 0;
            return;
        }
        next += got;
        remaining -= got;
        // libsoup takes ownership of the g_malloc buffer.
        soup_message_body_append_take(body, reinterpret_cast<guchar*>(buffer), gsize(got));
    }

    static void wroteChunk(SoupServerMessage*, gpointer self) { static_cast<FileStream*>(self)->pump(); }
    // Frees the stream and closes its descriptor when libsoup finishes the message.
    static void finished(SoupServerMessage*, gpointer self) { delete static_cast<FileStream*>(self); }
};

} // namespace

// Fills media_server.xml's placeholders with the escaped name and UDN and the version, and copies
// the two service descriptions unchanged. kDescriptionFile is the name gupnp_root_device_new loads
// below.
void MediaServerDevice::writeDescription(const std::string& folder, const std::string& friendlyName,
                                         const std::string& udn)
{
    QByteArray description = resourceText("media_server.xml");
    description.replace("@FRIENDLY_NAME@", escapedXml(friendlyName));
    description.replace("@UDN@", escapedXml(udn));
    description.replace("@VERSION@", LUMORA_VERSION);
    writeFile(folder, kDescriptionFile, description);
    writeFile(folder, "ContentDirectory.xml", resourceText("content_directory.xml"));
    writeFile(folder, "ConnectionManager.xml", resourceText("connection_manager.xml"));
}

// Objects are made in this order: context, SSDP hook, description files, root device, services and
// their signals, HTTP handlers. Only then is the device made available. A constructor that throws
// gets no destructor call, so each failure path releases what exists before throwing.
MediaServerDevice::MediaServerDevice(const Settings& settings, std::shared_ptr<const ContentTree> tree)
    : _tree(std::move(tree)), _convertSubtitle(settings.convertSubtitle)
{
    GInetAddress* address = g_inet_address_new_from_string(settings.address.c_str());
    if (!address) throw std::runtime_error("not an address: " + settings.address);
    GError* error = nullptr;
    // Port 0 leaves the choice of port to the context; the chosen one is read back for _baseUrl.
    _context = gupnp_context_new_for_address(address, 0, GSSDP_UDA_VERSION_1_0, &error);
    g_object_unref(address);
    // throwFor never returns.
    if (!_context) throwFor(error, "cannot use " + settings.address + ": ");
    // Before the root device's own handler, so that a flood of searches is dropped here.
    g_signal_connect(_context, "message-received", G_CALLBACK(&MediaServerDevice::_ssdpMessage), this);
    gssdp_client_set_server_id(GSSDP_CLIENT(_context), "Linux/1 UPnP/1.0 DLNADOC/1.50 Lumora/" LUMORA_VERSION);

    try {
        writeDescription(settings.descriptionFolder, settings.friendlyName, settings.udn);
    } catch (...) {
        g_object_unref(_context);
        throw;
    }
    _root = gupnp_root_device_new(_context, kDescriptionFile, settings.descriptionFolder.c_str(), &error);
    if (!_root) {
        g_object_unref(_context);
        throwFor(error, "cannot make the UPnP device: ");
    }
    // Both services are released in the destructor.
    _directory = GUPNP_SERVICE(gupnp_device_info_get_service(GUPNP_DEVICE_INFO(_root), kDirectoryType));
    _connections = GUPNP_SERVICE(gupnp_device_info_get_service(GUPNP_DEVICE_INFO(_root), kConnectionsType));
    g_signal_connect(_directory, "action-invoked::Browse", G_CALLBACK(&MediaServerDevice::_browse), this);
    g_signal_connect(_directory, "action-invoked::Search", G_CALLBACK(&MediaServerDevice::_search), this);
    // All six small actions share _simpleAction, which dispatches on the action's name.
    for (const char* name : {"GetSearchCapabilities", "GetSortCapabilities", "GetSystemUpdateID"})
        g_signal_connect(_directory, (std::string("action-invoked::") + name).c_str(),
                         G_CALLBACK(&MediaServerDevice::_simpleAction), this);
    for (const char* name : {"GetProtocolInfo", "GetCurrentConnectionIDs", "GetCurrentConnectionInfo"})
        g_signal_connect(_connections, (std::string("action-invoked::") + name).c_str(),
                         G_CALLBACK(&MediaServerDevice::_simpleAction), this);
    g_signal_connect(_directory, "query-variable", G_CALLBACK(&MediaServerDevice::_queryVariable), this);
    g_signal_connect(_connections, "query-variable", G_CALLBACK(&MediaServerDevice::_queryVariable), this);

    SoupServer* server = gupnp_context_get_server(_context);
    // Early handlers run on the headers alone, before a body is read: the limits apply there.
    for (const char* path : kControlPaths)
        soup_server_add_early_handler(server, path, &MediaServerDevice::_early, this, nullptr);
    // File paths get a real handler and also the same early checks.
    for (const char* path : {"/res", "/art", "/sub"}) {
        soup_server_add_handler(server, path, &MediaServerDevice::_file, this, nullptr);
        soup_server_add_early_handler(server, path, &MediaServerDevice::_early, this, nullptr);
    }
    // Prefix for the resource URLs written into DIDL and the CaptionInfo.sec header, and the
    // fallback for location().
    _baseUrl = "http://" + settings.address + ":" + std::to_string(gupnp_context_get_port(_context));
    // Announcing last means no client is told of the device before every handler is in place.
    gupnp_root_device_set_available(_root, TRUE);
}

MediaServerDevice::~MediaServerDevice()
{
    // The device is announced unavailable before anything is released.
    if (_root) gupnp_root_device_set_available(_root, FALSE);
    if (_directory) g_object_unref(_directory);
    if (_connections) g_object_unref(_connections);
    if (_root) g_object_unref(_root);
    if (_context) {
        SoupServer* server = gupnp_context_get_server(_context);
        for (const char* path : {"/res", "/art", "/sub"}) soup_server_remove_handler(server, path);
        for (const char* path : kControlPaths) soup_server_remove_handler(server, path);
        // Removing handlers and disconnecting this object's signals keeps callbacks from reaching
        // a destroyed device.
        g_signal_handlers_disconnect_by_data(_context, this);
        g_object_unref(_context);
    }
}

std::string MediaServerDevice::location() const
{
    const char* location = gupnp_device_info_get_location(GUPNP_DEVICE_INFO(_root));
    return location ? location : _baseUrl;
}

// Only stops announcing; the object and its sockets stay until it is destroyed.
void MediaServerDevice::withdraw()
{
    gupnp_root_device_set_available(_root, FALSE);
}

// ContainerUpdateIDs is "id,updateId" pairs joined by commas, for at most the first 64 changed
// containers. Two changes with update IDs 5 and 7 give "<id>,5,<id>,7".
void MediaServerDevice::setTree(std::shared_ptr<const ContentTree> tree)
{
    _tree = std::move(tree);
    std::string containers;
    // Clients that see too many changes at once refresh from SystemUpdateID alone.
    const auto& changed = _tree->changedContainers();
    for (std::size_t i = 0; i < changed.size() && i < 64; ++i) {
        const auto& container = _tree->containerAt(changed[i]);
        containers += (containers.empty() ? "" : ",") + container.id + "," + std::to_string(container.updateId);
    }
    gupnp_service_notify(_directory, "SystemUpdateID", G_TYPE_UINT, guint(_tree->systemUpdateId()),
                         "ContainerUpdateIDs", G_TYPE_STRING, containers.c_str(), nullptr);
}

// Looks up ObjectID as a container, then as an item. BrowseMetadata describes that one object, and
// BrowseDirectChildren pages the children of a container. The page is taken in stored order or,
// with sort keys, after sorting all children.
void MediaServerDevice::_browse(GUPnPService*, GUPnPServiceAction* action, void* data)
{
    auto* self = static_cast<MediaServerDevice*>(data);
    const ContentTree& tree = *self->_tree;
    const std::string id = stringArgument(action, "ObjectID");
    const std::string flag = stringArgument(action, "BrowseFlag");
    const std::string filter = stringArgument(action, "Filter");
    const guint start = numberArgument(action, "StartingIndex");
    guint count = numberArgument(action, "RequestedCount");
    // RequestedCount 0 means everything, capped like any larger count.
    if (count == 0 || count > kMaxReturned) count = kMaxReturned;
    DidlText didl(self->_baseUrl);

    const ContentTree::Container* container = tree.container(id);
    const std::optional<ContentTree::Item> item = container ? std::nullopt : tree.item(id);
    if (!container && !item) return gupnp_service_action_return_error(action, kNoSuchObject, "No such object");

    if (flag == "BrowseMetadata") {
        if (container) {
            didl.addContainer(*container);
        } else {
            didl.addItem(tree, tree.containerAt(item->container), item->video);
        }
        // A container reports its own update ID; an item reports the system one.
        const guint updateId = container ? container->updateId : tree.systemUpdateId();
        return returnResult(action, didl.text(filter), 1, 1, updateId);
    }
    // Any other flag gets 402.
    if (flag != "BrowseDirectChildren") return gupnp_service_action_return_error(action, kInvalidArgs, "Invalid Args");
    // An item has no children to browse.
    if (!container) return gupnp_service_action_return_error(action, kNoSuchContainer, "No such container");

    const auto keys = sortKeys(stringArgument(action, "SortCriteria"));
    if (!keys)
        return gupnp_service_action_return_error(action, kBadSortCriteria, "Unsupported or invalid sort criteria");
    const std::size_t total = container->childCount();
    std::vector<Child> children;
    // Stored order is containers first, then videos. Index i past the containers maps into videos.
    // With 3 containers, 10 videos, start 2 and count 4, the page is containers[2] then
    // videos[0..2].
    if (keys->empty()) {
        // The stored order: only the page asked for is looked at.
        for (std::size_t i = start; i < total && children.size() < count; ++i)
            children.push_back(i < container->containers.size()
                                   ? Child{true, container->containers[i]}
                                   : Child{false, container->videos[i - container->containers.size()]});
    } else {
        children.reserve(total);
        for (const std::size_t index : container->containers) children.push_back({true, index});
        for (const std::size_t index : container->videos) children.push_back({false, index});
        sortChildren(tree, children, *keys);
        // A start past the end leaves no children while TotalMatches still reports them all.
        children.erase(children.begin(), children.begin() + std::ptrdiff_t(std::min<std::size_t>(start, total)));
        if (children.size() > count) children.resize(count);
    }
    for (const Child& child : children) {
        if (child.container)
            didl.addContainer(tree.containerAt(child.index));
        else
            didl.addItem(tree, *container, child.index);
    }
    // NumberReturned is the page size and TotalMatches every child, so a client can ask for the
    // rest.
    returnResult(action, didl.text(filter), guint(children.size()), guint(total), container->updateId);
}

// Filters every video of the tree in byTitle order through the parsed criteria. A search in a
// folder is narrowed to that folder's files. It then sorts, pages and answers with the system
// update ID.
void MediaServerDevice::_search(GUPnPService*, GUPnPServiceAction* action, void* data)
{
    auto* self = static_cast<MediaServerDevice*>(data);
    const ContentTree& tree = *self->_tree;
    const ContentTree::Container* container = tree.container(stringArgument(action, "ContainerID"));
    if (!container) return gupnp_service_action_return_error(action, kNoSuchContainer, "No such container");
    const auto criteria = SearchCriteria::parse(stringArgument(action, "SearchCriteria"));
    if (!criteria)
        return gupnp_service_action_return_error(action, kBadSearchCriteria, "Unsupported or invalid search criteria");
    const auto keys = sortKeys(stringArgument(action, "SortCriteria"));
    if (!keys)
        return gupnp_service_action_return_error(action, kBadSortCriteria, "Unsupported or invalid sort criteria");
    const guint start = numberArgument(action, "StartingIndex");
    guint count = numberArgument(action, "RequestedCount");
    if (count == 0 || count > kMaxReturned) count = kMaxReturned;

    // A folder's search stays inside it; the other containers search every video.
    std::string prefix;
    // The rest of a folder's id, percent-decoded, is used as a relative-path prefix ending in "/".
    // An id that does not decode gives the prefix "/" alone.
    if (container->id.size() > 2 && container->id.rfind(std::string(ContentTree::kFoldersId) + "/", 0) == 0)
        prefix = ContentTree::percentDecoded(container->id.substr(2)).value_or("") + "/";
    std::vector<Child> found;
    for (const std::size_t index : tree.byTitle()) {
        const auto& video = tree.videoAt(index);
        if (!prefix.empty() && video.file.relativePath.rfind(prefix, 0) != 0) continue;
        if (criteria->matches(video)) found.push_back({false, index});
    }
    // With no keys nothing is sorted, so results stay in byTitle order.
    sortChildren(tree, found, *keys);
    const std::size_t total = found.size();
    found.erase(found.begin(), found.begin() + std::ptrdiff_t(std::min<std::size_t>(start, total)));
    if (found.size() > count) found.resize(count);
    DidlText didl(self->_baseUrl);
    // Each item is written with tree.allVideos() as its parent, whichever container was searched.
    for (const Child& child : found) didl.addItem(tree, tree.allVideos(), child.index);
    returnResult(action, didl.text(stringArgument(action, "Filter")), guint(found.size()), guint(total),
                 tree.systemUpdateId());
}

// One "http-get:*:<mime>:*" entry per type, comma-separated; the list is fixed and does not depend
// on the library.
std::string MediaServerDevice::_sourceProtocols() const
{
    std::string text;
    for (const char* mime : {"video/mp4", "video/x-matroska", "video/x-msvideo", "video/quicktime", "video/mpeg",
                             "video/mp2t", "video/vnd.dlna.mpeg-tts", "video/webm", "video/x-ms-wmv", "video/x-flv",
                             "video/3gpp", "video/ogg", "text/srt", "image/jpeg"})
        text += (text.empty() ? "" : ",") + std::string("http-get:*:") + mime + ":*";
    return text;
}

// Dispatches on the action name; a name not listed gets a success with no outputs set.
void MediaServerDevice::_simpleAction(GUPnPService*, GUPnPServiceAction* action, void* data)
{
    auto* self = static_cast<MediaServerDevice*>(data);
    const std::string name = gupnp_service_action_get_name(action);
    if (name == "GetSearchCapabilities") {
        gupnp_service_action_set(action, "SearchCaps", G_TYPE_STRING, kSearchCapabilities, nullptr);
    } else if (name == "GetSortCapabilities") {
        gupnp_service_action_set(action, "SortCaps", G_TYPE_STRING, kSortCapabilities, nullptr);
    } else if (name == "GetSystemUpdateID") {
        gupnp_service_action_set(action, "Id", G_TYPE_UINT, guint(self->_tree->systemUpdateId()), nullptr);
    } else if (name == "GetProtocolInfo") {
        gupnp_service_action_set(action, "Source", G_TYPE_STRING, self->_sourceProtocols().c_str(), "Sink",
                                 G_TYPE_STRING, "", nullptr);
    } else if (name == "GetCurrentConnectionIDs") {
        // The server reports a single connection, 0.
        gupnp_service_action_set(action, "ConnectionIDs", G_TYPE_STRING, "0", nullptr);
    } else if (name == "GetCurrentConnectionInfo") {
        GValue value = G_VALUE_INIT;
        g_value_init(&value, G_TYPE_INT);
        gupnp_service_action_get_value(action, "ConnectionID", &value);
        const int connection = g_value_get_int(&value);
        g_value_unset(&value);
        // Any connection other than 0 gets 706.
        if (connection != 0)
            return gupnp_service_action_return_error(action, kBadConnection, "Invalid connection reference");
        gupnp_service_action_set(action, "RcsID", G_TYPE_INT, -1, "AVTransportID", G_TYPE_INT, -1, "ProtocolInfo",
                                 G_TYPE_STRING, "", "PeerConnectionManager", G_TYPE_STRING, "", "PeerConnectionID",
                                 G_TYPE_INT, -1, "Direction", G_TYPE_STRING, "Output", "Status", G_TYPE_STRING, "OK",
                                 nullptr);
    }
    gupnp_service_action_return_success(action);
}

// The value is always initialised here; a variable not named gets "".
void MediaServerDevice::_queryVariable(GUPnPService*, char* variable, GValue* value, void* data)
{
    auto* self = static_cast<MediaServerDevice*>(data);
    const std::string name = variable;
    if (name == "SystemUpdateID") {
        g_value_init(value, G_TYPE_UINT);
        g_value_set_uint(value, self->_tree->systemUpdateId());
    } else if (name == "SourceProtocolInfo") {
        g_value_init(value, G_TYPE_STRING);
        g_value_set_string(value, self->_sourceProtocols().c_str());
    } else if (name == "CurrentConnectionIDs") {
        g_value_init(value, G_TYPE_STRING);
        g_value_set_string(value, "0");
    } else {
        g_value_init(value, G_TYPE_STRING);
        g_value_set_string(value, "");
    }
}

// Only requests whose MAN header contains ssdp:discover are counted, per sender address. Stopping
// the emission keeps later handlers, including the root device's reply, from seeing a refused
// search.
void MediaServerDevice::_ssdpMessage(void* client, const char* from, unsigned short, int, SoupMessageHeaders* headers,
                                     void* data)
{
    auto* self = static_cast<MediaServerDevice*>(data);
    // Searches are what a device answers, so they are what a flood is made of.
    const char* man = headers ? soup_message_headers_get_one(headers, "MAN") : nullptr;
    if (!man || std::string_view(man).find("ssdp:discover") == std::string_view::npos) return;
    if (!self->_guard.allowSearch(from ? from : "")) g_signal_stop_emission_by_name(client, "message-received");
}

// Refuses a remote host over its request limit with 503 and Retry-After. POST must give a
// Content-Length within kMaxSoapBody; a SUBSCRIBE Callback must pass callbackAllowed for the
// sender. GET and HEAD pass unchecked, UNSUBSCRIBE goes on to the body test, and other methods get
// 405. A status set here answers before any body is read.
void MediaServerDevice::_early(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, void* data)
{
    auto* self = static_cast<MediaServerDevice*>(data);
    const char* host = soup_server_message_get_remote_host(message);
    const std::string remote = host ? host : "";
    if (!self->_guard.allowRequest(remote)) {
        soup_server_message_set_status(message, SOUP_STATUS_SERVICE_UNAVAILABLE, nullptr);
        soup_message_headers_replace(soup_server_message_get_response_headers(message), "Retry-After", "1");
        return;
    }
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    const std::string method = soup_server_message_get_method(message);
    if (method == "POST") {
        // A body of unknown length could be any size: a SOAP request says its length.
        if (soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH)
            return soup_server_message_set_status(message, SOUP_STATUS_LENGTH_REQUIRED, nullptr);
        // A POST sent chunked never gets here: it was refused just above for lacking a
        // Content-Length.
        if (soup_message_headers_get_content_length(headers) > goffset(RequestGuard::kMaxSoapBody))
            return soup_server_message_set_status(message, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE, nullptr);
    } else if (method == "SUBSCRIBE") {
        const char* callback = soup_message_headers_get_one(headers, "Callback");
        if (callback && !RequestGuard::callbackAllowed(callback, remote))
            return soup_server_message_set_status(message, SOUP_STATUS_PRECONDITION_FAILED, nullptr);
    } else if (method == "GET" || method == "HEAD") {
        return;
    } else if (method != "UNSUBSCRIBE") {
        return soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    }
    // Anything else with a body (a GET never has one here) is not read at all.
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CHUNKED && method != "POST")
        soup_server_message_set_status(message, SOUP_STATUS_BAD_REQUEST, nullptr);
}

// Serves GET and HEAD on /res, /art and /sub: a video by range, its thumbnail, or a subtitle by
// index. Every lookup failure answers 404.
void MediaServerDevice::_file(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, void* data)
{
    auto* self = static_cast<MediaServerDevice*>(data);
    const std::string method = soup_server_message_get_method(message);
    SoupMessageHeaders* answer = soup_server_message_get_response_headers(message);
    if (method != "GET" && method != "HEAD") {
        soup_message_headers_replace(answer, "Allow", "GET, HEAD");
        return soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    }
    const std::string target = path ? path : "";
    // "/res/<key>", "/art/<key>", "/sub/<key>/<n>.srt"; a key is re-encoded as this server
    // encodes it, so any spelling of the same bytes finds the video and nothing else does.
    const std::string kind = target.substr(0, 5);
    // "/sub/abc%20d/1.srt" gives kind "/sub/", then file "1.srt", subtitle 1 and rest "abc%20d".
    std::string rest = target.size() > 5 ? target.substr(5) : std::string();
    std::size_t subtitle = 0;
    if (kind == "/sub/") {
        const std::size_t slash = rest.rfind('/');
        const std::string file = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
        // The name must be one or more digits followed by ".srt".
        if (file.size() < 5 || file.substr(file.size() - 4) != ".srt"
            || file.find_first_not_of("0123456789") != file.size() - 4)
            return soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
        // At most six digits are parsed, so stoul cannot overflow: "1234567.srt" gives 123456,
        // which then finds no subtitle.
        subtitle = std::stoul(file.substr(0, std::min<std::size_t>(file.size() - 4, 6)));
        rest.resize(slash);
    }
    // A key that does not decode leaves no video and answers 404.
    const auto bytes = ContentTree::percentDecoded(rest);
    const ContentTree::Video* video = bytes ? self->_tree->videoByKey(ContentTree::percentEncoded(*bytes)) : nullptr;
    // Other prefixes that reached this handler, such as "/res" without its slash, are refused
    // here.
    if (!video || (kind != "/res/" && kind != "/art/" && kind != "/sub/"))
        return soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
    if (kind == "/res/") return self->_serveVideo(message, video->key);

    std::string file;
    const char* type = "image/jpeg";
    if (kind == "/art/") {
        file = video->file.thumbnailFile;
    } else if (subtitle < video->file.subtitles.size()) {
        const TvLibrary::Subtitle& chosen = video->file.subtitles[subtitle];
        // A subtitle with a track lies inside the video and has to be converted first.
        if (chosen.track >= 0) return self->_serveConverted(message, video->file.absolutePath, chosen.track);
        file = chosen.file;
        type = "text/srt";
    }
    GMappedFile* mapped = file.empty() ? nullptr : g_mapped_file_new(file.c_str(), FALSE, nullptr);
    // Files over 16 MiB are answered as not found.
    if (!mapped || goffset(g_mapped_file_get_length(mapped)) > kMaxSmallFile) {
        if (mapped) g_mapped_file_unref(mapped);
        return soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
    }
    // A small file is copied: a mapping of a file cut short meanwhile would fault.
    GBytes* content = g_bytes_new(g_mapped_file_get_contents(mapped), g_mapped_file_get_length(mapped));
    g_mapped_file_unref(mapped);
    soup_message_body_append_bytes(soup_server_message_get_response_body(message), content);
    g_bytes_unref(content);
    soup_message_headers_set_content_type(answer, type, nullptr);
    // Only thumbnails are labelled JPEG_TN.
    if (kind == "/art/") soup_message_headers_replace(answer, "contentFeatures.dlna.org", "DLNA.ORG_PN=JPEG_TN");
    soup_message_headers_replace(answer, "transferMode.dlna.org", "Interactive");
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
}

// Pauses the message and holds a reference to it while _convertSubtitle works. Waiting records
// whether the client finished meanwhile. The answer is brought back to the captured context with
// g_main_context_invoke_full. There the finished handler is disconnected, the response is filled
// and resumed only if the message has not finished, and the reference and Waiting are released.
void MediaServerDevice::_serveConverted(SoupServerMessage* message, const std::string& videoFile, int track)
{
    // Without a converter, embedded tracks are not offered.
    if (!_convertSubtitle) return soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
    // The answer waits, paused, while the app converts the track; a client that goes meanwhile
    // only ends its message, which the answer then leaves alone.
    struct Waiting {
        SoupServerMessage* message;
        gulong finishing = 0;
        bool finished = false;
        TvSubtitleAnswer answer;
    };
    // The reference keeps the message valid even after the client has gone.
    auto* waiting = new Waiting{.message = SOUP_SERVER_MESSAGE(g_object_ref(message))};
    waiting->finishing = g_signal_connect(
        message, "finished",
        G_CALLBACK(+[](SoupServerMessage*, gpointer data) { static_cast<Waiting*>(data)->finished = true; }), waiting);
    soup_server_message_pause(message);
    const char* host = soup_server_message_get_remote_host(message);
    // The context is referenced so the callback can post back to it from wherever it is called,
    // and released once the work is posted.
    GMainContext* context = g_main_context_ref_thread_default();
    _convertSubtitle(videoFile, track, host ? host : "", [waiting, context](TvSubtitleAnswer answer) {
        waiting->answer = std::move(answer);
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* done = static_cast<Waiting*>(data);
                // Disconnected first, so the finished handler cannot write into the Waiting
                // deleted below.
                g_signal_handler_disconnect(done->message, done->finishing);
                if (!done->finished) {
                    SoupServerMessage* answered = done->message;
                    SoupMessageHeaders* headers = soup_server_message_get_response_headers(answered);
                    // busy asks the client to retry after 2 seconds; failed answers 404.
                    switch (done->answer.outcome) {
                    case TvSubtitleAnswer::Outcome::converted:
                        soup_message_headers_set_content_type(headers, "text/srt", nullptr);
                        soup_message_headers_replace(headers, "transferMode.dlna.org", "Interactive");
                        soup_server_message_set_response(answered, "text/srt", SOUP_MEMORY_COPY,
                                                         done->answer.text.data(), done->answer.text.size());
                        soup_server_message_set_status(answered, SOUP_STATUS_OK, nullptr);
                        break;
                    case TvSubtitleAnswer::Outcome::busy:
                        soup_message_headers_replace(headers, "Retry-After", "2");
                        soup_server_message_set_status(answered, SOUP_STATUS_SERVICE_UNAVAILABLE, nullptr);
                        break;
                    case TvSubtitleAnswer::Outcome::failed:
                        soup_server_message_set_status(answered, SOUP_STATUS_NOT_FOUND, nullptr);
                        break;
                    }
                    soup_server_message_unpause(answered);
                }
                g_object_unref(done->message);
                delete done;
                return G_SOURCE_REMOVE;
            },
            waiting, nullptr);
        g_main_context_unref(context);
    });
}

// Opens the file and checks it is regular, then sets the DLNA headers and resolves a Range header
// to one byte span. It answers 200, 206 or 416, then streams the span through FileStream. The
// transfer mode echoes Interactive or Background when asked and otherwise says Streaming.
void MediaServerDevice::_serveVideo(SoupServerMessage* message, const std::string& key)
{
    const ContentTree::Video* video = _tree->videoByKey(key);
    SoupMessageHeaders* request = soup_server_message_get_request_headers(message);
    SoupMessageHeaders* answer = soup_server_message_get_response_headers(message);
    // O_CLOEXEC keeps the descriptor out of any process the app starts.
    const int descriptor = ::open(video->file.absolutePath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    // Directories and other non-regular files get 404.
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (descriptor >= 0) ::close(descriptor);
        return soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
    }
    const goffset size = status.st_size;
    const DlnaProfile profile = DlnaProfile::of(video->file);
    soup_message_headers_set_content_type(answer, profile.mimeType.c_str(), nullptr);
    soup_message_headers_replace(answer, "Accept-Ranges", "bytes");
    soup_message_headers_replace(answer, "contentFeatures.dlna.org", profile.contentFeatures().c_str());
    const char* mode = soup_message_headers_get_one(request, "transferMode.dlna.org");
    const std::string wanted = mode ? mode : "Streaming";
    soup_message_headers_replace(answer, "transferMode.dlna.org",
                                 wanted == "Interactive" || wanted == "Background" ? wanted.c_str() : "Streaming");
    // Names the first subtitle, index 0.
    if (!video->file.subtitles.empty())
        soup_message_headers_replace(answer, "CaptionInfo.sec", (_baseUrl + DidlText::subtitlePath(*video, 0)).c_str());

    goffset first = 0;
    goffset length = size;
    SoupRange* ranges = nullptr;
    int count = 0;
    const char* range = soup_message_headers_get_one(request, "Range");
    // With no Range header the whole file is sent.
    bool satisfiable = !range;
    // A Range on an empty file, or one libsoup cannot parse, leaves satisfiable false and answers
    // 416.
    if (range && size > 0 && soup_message_headers_get_ranges(request, size, &ranges, &count)) {
        // One range is what players ask for; several are answered with the whole file.
        satisfiable = count != 1 || (ranges[0].start < size && ranges[0].start <= ranges[0].end);
        if (count == 1 && satisfiable) {
            first = ranges[0].start;
            // On a 1000-byte file, "bytes=100-1999" clamps its end to 999, giving length 900 and
            // "bytes 100-999/1000".
            length = std::min<goffset>(ranges[0].end, size - 1) - first + 1;
            soup_message_headers_set_content_range(answer, first, first + length - 1, size);
        }
        soup_message_headers_free_ranges(request, ranges);
    }
    if (!satisfiable) {
        ::close(descriptor);
        soup_message_headers_replace(answer, "Content-Range", ("bytes */" + std::to_string(size)).c_str());
        return soup_server_message_set_status(message, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE, nullptr);
    }
    soup_message_headers_set_content_length(answer, length);
    // Several ranges get the whole file with 200. A single range gets 206 even when it covers the
    // whole file, as "bytes=0-" does.
    soup_server_message_set_status(
        message, length == size && first == 0 && count != 1 ? SOUP_STATUS_OK : SOUP_STATUS_PARTIAL_CONTENT, nullptr);
    // HEAD and empty bodies need headers only, so the descriptor is closed here rather than by a
    // stream.
    if (std::string(soup_server_message_get_method(message)) == "HEAD" || length == 0) {
        ::close(descriptor);
        return;
    }
    // The stream now owns the descriptor.
    auto* stream = new FileStream{.descriptor = descriptor, .next = first, .remaining = length, .message = message};
    // Without accumulation libsoup drops each chunk once written, so the body never holds the
    // whole span.
    soup_message_body_set_accumulate(soup_server_message_get_response_body(message), FALSE);
    g_signal_connect(message, "wrote-chunk", G_CALLBACK(&FileStream::wroteChunk), stream);
    g_signal_connect(message, "finished", G_CALLBACK(&FileStream::finished), stream);
    // The first chunk is queued now; the rest follow on wrote-chunk.
    stream->pump();
}

} // namespace lumora
