#pragma once

namespace lumora {

// The keys of the user's preferences. The application only reads them.
struct PreferenceKeys {
    static constexpr auto theme = "theme";
    static constexpr auto locale = "locale";
    static constexpr auto fonts = "fonts";
    // The web player's port.
    static constexpr auto webPort = "webPort";
    // Whether TVs see the server (the TV media server, UPnP AV / DLNA).
    static constexpr auto dlna = "dlna";
};

} // namespace lumora
