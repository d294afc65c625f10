/*
 * Describes a library video to DLNA clients. extensionOf takes the file's extension, and of()
 * looks it up in kMimeTypes to get the MIME type. of() gives a profile name only to the codec,
 * container and size combinations it checks for. contentFeatures() builds the fourth protocolInfo
 * field from that name plus fixed operation, conversion and flag values, and protocolInfo() puts
 * the http-get transport and the MIME type in front of it.
 */
#include "services/media_server/device/dlna_profile.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace lumora {

namespace {

// Streaming and background transfer, connection stall allowed, DLNA 1.5.
constexpr const char* kFlags = "01700000000000000000000000000000";

// Returns the text after the last dot, lowercased for ASCII letters only. "Movie.MKV" gives "mkv",
// "shows.v2/pilot" gives "" because that dot belongs to a folder, and a name ending in a dot gives
// "".
std::string extensionOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // When both are npos, the dot test alone returns early, so slash is compared only when a dot
    // exists.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return extension;
}

// The MIME types TVs recognise, which are not always the registered ones (AVI, Matroska).
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kMimeTypes = {{
    {"3g2", "video/3gpp2"},     {"3gp", "video/3gpp"},
    {"asf", "video/x-ms-asf"},  {"avi", "video/x-msvideo"},
    {"flv", "video/x-flv"},     {"m2ts", "video/vnd.dlna.mpeg-tts"},
    {"m4v", "video/mp4"},       {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"}, {"mp4", "video/mp4"},
    {"mpe", "video/mpeg"},      {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},      {"mts", "video/vnd.dlna.mpeg-tts"},
    {"ogv", "video/ogg"},       {"ts", "video/mp2t"},
    {"vob", "video/mpeg"},      {"webm", "video/webm"},
    {"wmv", "video/x-ms-wmv"},
}};

} // namespace

DlnaProfile DlnaProfile::of(const TvLibrary::Video& video)
{
    const std::string extension = extensionOf(video.relativePath);
    // A missing or unlisted extension keeps video/mpeg.
    DlnaProfile profile{.mimeType = "video/mpeg", .name = {}};
    for (const auto& [known, mime] : kMimeTypes)
        if (known == extension) profile.mimeType = std::string(mime);

    // Only what the details show for certain gets a profile: a wrong one makes a TV refuse the file.
    const bool hd = video.width > 720 || video.height > 576;
    const bool avc = video.videoCodec == "h264";
    const std::string& audio = video.audioCodec;
    // HD means wider than 720 or taller than 576, so 1280x720 is HD and 720x576 is not. The first
    // branch also takes a missing audio codec. A 3840x2160 H.264 MP4 with AAC fails its size test
    // and the AC3 test of the next branch, so it gets no name.
    if (avc && profile.mimeType == "video/mp4" && (audio == "aac" || audio.empty()) && video.width <= 1920
        && video.height <= 1080)
        profile.name = hd ? "AVC_MP4_HP_HD_AAC" : "AVC_MP4_MP_SD_AAC_MULT5";
    else if (avc && profile.mimeType == "video/mp4" && audio == "ac3")
        profile.name = hd ? "AVC_MP4_HP_HD_AC3" : "AVC_MP4_MP_SD_AC3";
    else if (avc && profile.mimeType == "video/x-matroska" && (audio == "aac" || audio == "ac3"))
        profile.name = audio == "aac" ? "AVC_MKV_HP_HD_AAC_MULT5" : "AVC_MKV_HP_HD_AC3";
    else if (video.videoCodec == "mpeg2video" && profile.mimeType == "video/mpeg")
        profile.name = video.height == 480 ? "MPEG_PS_NTSC" : "MPEG_PS_PAL";
    return profile;
}

std::string DlnaProfile::contentFeatures() const
{
    // With no name the field starts at DLNA.ORG_OP, so no PN parameter is sent at all.
    std::string text = name.empty() ? std::string() : "DLNA.ORG_PN=" + name + ";";
    return text + "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=" + kFlags;
}

std::string DlnaProfile::protocolInfo() const
{
    return "http-get:*:" + mimeType + ":" + contentFeatures();
}

} // namespace lumora
