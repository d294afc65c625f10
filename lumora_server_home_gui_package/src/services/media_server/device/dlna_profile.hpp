#pragma once

#include <string>

#include "services/media_server/tv_library.hpp"

namespace lumora {

// How a video is described to DLNA clients: its MIME type and, where the file fits one of the
// DLNA media format profiles TVs check, the profile's name (DLNA.ORG_PN); empty when none applies.
struct DlnaProfile {
    std::string mimeType;
    std::string name;

    static DlnaProfile of(const TvLibrary::Video& video);
    // "http-get:*:<mime>:DLNA.ORG_PN=…;DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=…": byte seeking,
    // streaming transfer.
    std::string protocolInfo() const;
    // The same fourth field, for the contentFeatures.dlna.org header.
    std::string contentFeatures() const;
};

} // namespace lumora
