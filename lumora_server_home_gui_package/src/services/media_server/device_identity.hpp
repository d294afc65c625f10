#pragma once

#include <string>

namespace lumora {

// Who the TV media server is on the network: a UDN made once and kept in a small file of the
// app's state folder, so a TV that saw the server once finds the same server again, and the name
// TVs list.
class DeviceIdentity {
public:
    static constexpr const char* kFileName = "tv-media-server-udn";

    // "uuid:<uuid>" read from `folder`, or made and stored there when missing or damaged.
    // Throws std::runtime_error when the stored one cannot be read or a new one cannot be stored.
    static std::string udn(const std::string& folder);
    // "Lumora - <computer name>".
    static std::string friendlyName(const std::string& computerName);
};

} // namespace lumora
