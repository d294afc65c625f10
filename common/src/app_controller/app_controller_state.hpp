/*
 * Declares the appearance state, a value record changed only through copyWith.
 */
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <QString>

#include "base/base_state_i.hpp"
#include "l10n/app_locale.hpp"
#include "themes/theme_type.hpp"
#include "utils/copy_with.hpp"

namespace lumora {

// The application's appearance: language, theme and font family.
class AppControllerState : public BaseStateI {
public:
    // Omitted fields keep their value; fontFamily is cleared by `std::optional<QString>{}`.
    struct Changes {
        std::optional<StateStatus> status;
        std::optional<std::string> message;
        std::optional<AppLocale> locale;
        std::optional<ThemeType> themeType;
        Nullable<QString> fontFamily;
    };

    AppControllerState() = default;

    const AppLocale& locale() const { return _locale; }
    ThemeType themeType() const { return _themeType; }
    const std::optional<QString>& fontFamily() const { return _fontFamily; }

    // Returns a modified copy and leaves this state untouched.
    AppControllerState copyWith(const Changes& changes) const;

    bool operator==(const AppControllerState& other) const;
    std::size_t hash() const;
    std::string toString() const;

private:
    // The defaults are English with no country and the light theme.
    AppLocale _locale{QStringLiteral("en")};
    ThemeType _themeType = ThemeType::light;
    // The default is a present but empty family, not an absent one. A default state therefore
    // differs, in equality and in hash, from one whose fontFamily was cleared.
    std::optional<QString> _fontFamily = QString();
};

} // namespace lumora
