/*
 * Builds one DIDL-Lite XML document with GUPnP-AV's writer. addContainer and addItem append
 * objects in call order, and text serializes the whole document. Each item's resource, art and
 * subtitle URLs are the base URL followed by a path made from the video's key. Properties that
 * have no writer setter (millisecond durations, resume position, play count, caption elements) are
 * set directly on the item's libxml2 nodes.
 */
#include "services/media_server/device/didl_text.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>

#include <libgupnp-av/gupnp-av.h>
#include <libxml/tree.h>

#include "services/media_server/device/dlna_profile.hpp"

namespace lumora {

namespace {

const xmlChar* xml(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

// Milliseconds since the epoch as UTC "YYYY-MM-DDTHH:MM:SS" with no zone suffix: 1500 gives
// "1970-01-01T00:00:01".
std::string dateText(std::int64_t milliseconds)
{
    const auto seconds = std::time_t(milliseconds / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    return text;
}

// Whole seconds as H:MM:SS with unbounded hours: 3725 gives "1:02:05".
std::string positionText(std::int64_t seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

} // namespace

// The writer is created with no language and released in the destructor; copying is deleted, so
// exactly one object owns it.
DidlText::DidlText(std::string baseUrl) : _baseUrl(std::move(baseUrl)), _writer(gupnp_didl_lite_writer_new(nullptr)) {}

DidlText::~DidlText()
{
    g_object_unref(_writer);
}

// The key is percent-encoded, so these paths hold no '/' beyond the ones written here.
std::string DidlText::resourcePath(const ContentTree::Video& video)
{
    return "/res/" + video.key;
}

std::string DidlText::thumbnailPath(const ContentTree::Video& video)
{
    return "/art/" + video.key;
}

std::string DidlText::subtitlePath(const ContentTree::Video& video, std::size_t index)
{
    return "/sub/" + video.key + "/" + std::to_string(index) + ".srt";
}

std::string DidlText::durationText(double seconds)
{
    // Negative values are clamped to 0, then rounded to milliseconds: 3725.5 gives 3725500, which
    // prints as "1:02:05.500".
    const auto total = static_cast<long long>(std::llround(std::max(0.0, seconds) * 1000));
    char text[40];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", total / 3600000, total / 60000 % 60,
                  total / 1000 % 60, total % 1000);
    return text;
}

void DidlText::addContainer(const ContentTree::Container& container)
{
    GUPnPDIDLLiteContainer* added = gupnp_didl_lite_writer_add_container(_writer);
    auto* object = GUPNP_DIDL_LITE_OBJECT(added);
    gupnp_didl_lite_object_set_id(object, container.id.c_str());
    gupnp_didl_lite_object_set_parent_id(object, container.parentId.c_str());
    gupnp_didl_lite_object_set_restricted(object, TRUE);
    gupnp_didl_lite_object_set_title(object, container.title.c_str());
    gupnp_didl_lite_object_set_upnp_class(object, "object.container.storageFolder");
    gupnp_didl_lite_container_set_child_count(added, gint(container.childCount()));
    // Only the root and "All videos" are searchable; the child count includes letter containers.
    gupnp_didl_lite_container_set_searchable(added, container.id == ContentTree::kRootId
                                                        || container.id == ContentTree::kAllId);
    // The item's XML stays in the writer's document; only the returned reference is released.
    g_object_unref(added);
}

void DidlText::addItem(const ContentTree& tree, const ContentTree::Container& parent, std::size_t index)
{
    const ContentTree::Video& video = tree.videoAt(index);
    const TvLibrary::Video& file = video.file;
    GUPnPDIDLLiteItem* added = gupnp_didl_lite_writer_add_item(_writer);
    auto* object = GUPNP_DIDL_LITE_OBJECT(added);
    gupnp_didl_lite_object_set_id(object, tree.itemId(parent, index).c_str());
    gupnp_didl_lite_object_set_parent_id(object, parent.id.c_str());
    gupnp_didl_lite_object_set_restricted(object, TRUE);
    gupnp_didl_lite_object_set_title(object, video.title.c_str());
    gupnp_didl_lite_object_set_upnp_class(object, "object.item.videoItem");
    // The date is written only for a positive time modified, read as milliseconds.
    if (file.modified > 0) gupnp_didl_lite_object_set_date(object, dateText(file.modified).c_str());

    const DlnaProfile profile = DlnaProfile::of(file);
    GUPnPDIDLLiteResource* resource = gupnp_didl_lite_object_add_resource(object);
    const std::string uri = _baseUrl + resourcePath(video);
    gupnp_didl_lite_resource_set_uri(resource, uri.c_str());
    // If the profile's text does not parse, the res goes out without protocolInfo.
    if (GUPnPProtocolInfo* info = gupnp_protocol_info_new_from_string(profile.protocolInfo().c_str(), nullptr)) {
        gupnp_didl_lite_resource_set_protocol_info(resource, info);
        g_object_unref(info);
    }
    gupnp_didl_lite_resource_set_size64(resource, gint64(file.size));
    // Resolution is written only when both dimensions are known.
    if (file.width > 0 && file.height > 0) {
        gupnp_didl_lite_resource_set_width(resource, file.width);
        gupnp_didl_lite_resource_set_height(resource, file.height);
    }
    xmlNode* resourceNode = gupnp_didl_lite_resource_get_xml_node(resource);
    // GUPnP-AV writes whole seconds; DLNA clients show and seek by the milliseconds too.
    if (file.duration) xmlSetProp(resourceNode, xml("duration"), xml(durationText(*file.duration).c_str()));
    // The first subtitle is also named on the video's own res, typed SRT.
    if (!file.subtitles.empty()) {
        const std::string subtitle = _baseUrl + subtitlePath(video, 0);
        gupnp_didl_lite_resource_set_subtitle_file_uri(resource, subtitle.c_str());
        gupnp_didl_lite_resource_set_subtitle_file_type(resource, "SRT");
    }
    g_object_unref(resource);

    xmlNode* itemNode = gupnp_didl_lite_object_get_xml_node(object);
    if (!file.thumbnailFile.empty()) {
        const std::string art = _baseUrl + thumbnailPath(video);
        gupnp_didl_lite_object_set_album_art(object, art.c_str());
        // Finds the albumArtURI element the setter just added and marks it with the DLNA profileID
        // JPEG_TN.
        for (xmlNode* child = itemNode->children; child; child = child->next)
            if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, xml("albumArtURI")))
                xmlSetNsProp(child, gupnp_didl_lite_object_get_dlna_namespace(object), xml("profileID"),
                             xml("JPEG_TN"));
    }
    // Where it was left, in the two properties some TVs read. What a TV cannot say back (how many
    // times it was played, by whom) is left out rather than made up: a watched video counts once.
    if (const auto& progress = video.progress) {
        xmlNs* upnp = gupnp_didl_lite_object_get_upnp_namespace(object);
        // The resume position is written as H:MM:SS only when it is above 0, so a watched or
        // unstarted video carries none.
        if (const std::int64_t resume = ContentTree::resumeSeconds(*progress); resume > 0)
            xmlNewTextChild(itemNode, upnp, xml("lastPlaybackPosition"), xml(positionText(resume).c_str()));
        if (progress->watched) xmlNewTextChild(itemNode, upnp, xml("playbackCount"), xml("1"));
    }
    // Each subtitle gets its own res with text/srt protocol info, plus a caption element carrying
    // the same URL.
    for (std::size_t i = 0; i < file.subtitles.size(); ++i) {
        const std::string url = _baseUrl + subtitlePath(video, i);
        GUPnPDIDLLiteResource* text = gupnp_didl_lite_object_add_resource(object);
        gupnp_didl_lite_resource_set_uri(text, url.c_str());
        if (GUPnPProtocolInfo* info = gupnp_protocol_info_new_from_string("http-get:*:text/srt:*", nullptr)) {
            gupnp_didl_lite_resource_set_protocol_info(text, info);
            g_object_unref(info);
        }
        g_object_unref(text);
        // Samsung's own element, which its TVs and some LG ones read instead of the res.
        if (!_secNamespace)
            _secNamespace =
                xmlNewNs(gupnp_didl_lite_writer_get_xml_node(_writer), xml("http://www.sec.co.kr/"), xml("sec"));
        auto* ns = static_cast<xmlNs*>(_secNamespace);
        xmlNode* caption = xmlNewTextChild(itemNode, ns, xml("CaptionInfoEx"), xml(url.c_str()));
        xmlSetNsProp(caption, ns, xml("type"), xml("srt"));
    }
    g_object_unref(added);
}

std::string DidlText::text(const std::string& filter)
{
    // The filter applies to the whole document at the time of writing; a null result from the
    // writer becomes an empty string.
    if (!filter.empty() && filter != "*") gupnp_didl_lite_writer_filter(_writer, filter.c_str());
    char* text = gupnp_didl_lite_writer_get_string(_writer);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

} // namespace lumora
