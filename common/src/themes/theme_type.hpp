#pragma once

#include <optional>

#include <QString>

#include "themes/app_theme_data.hpp"

namespace lumora {

enum class ThemeType { light, dark };

// Labels, parsing and theme building for ThemeType.
class ThemeTypes {
public:
    // "light" / "dark".
    static QString label(ThemeType type);
    // The value whose label equals the text exactly; any other text, the empty one included, gives light.
    static ThemeType fromString(const QString& label);
    // The theme built by this type's builder with the given font family (absent: the platform's).
    static AppThemeData themeData(ThemeType type, const std::optional<QString>& fontFamily = std::nullopt);
};

} // namespace lumora
