#pragma once

#include <string_view>

namespace lumora {

// Values shared by the server and the client apps.
class AppConstants {
public:
    // Published in the announcement so that client apps tell this server from other HTTP
    // services; the client apps hold the same text.
    // The announcement's service name shown to other devices and its DNS-SD service type.
    static constexpr std::string_view serviceDisplayName = "Lumora (Server)";
    static constexpr std::string_view serviceType = "_http._tcp";

    static constexpr std::string_view serverCode = "lumora-lDRQKQVrFVeb9iOFric4doEmrzcEWtiz";

    // A port for the WebSocket listener, drawn uniformly from 1024 to 65534 with a freshly
    // seeded generator. Whether it is free is not checked: a taken port makes the bind fail.
    static int getRandomPort();
};

} // namespace lumora
