#pragma once

namespace lumora {

// The keys of the user's appearance preferences. The application only reads them.
struct PreferenceKeys {
    static constexpr auto theme = "theme";
    static constexpr auto locale = "locale";
    static constexpr auto fonts = "fonts";
};

} // namespace lumora
