/*
 * Reads the theme name from the shared settings and leaves its meaning to ThemeTypes::fromString.
 * An absent key passes an empty string.
 */
#include "services/storage/theme_service.hpp"

#include "services/storage/preference_keys.hpp"

namespace lumora {

ThemeService::ThemeService(std::shared_ptr<QSettings> prefs) : _prefs(std::move(prefs)) {}

ThemeType ThemeService::getTheme() const
{
    return ThemeTypes::fromString(_prefs->value(QLatin1String(PreferenceKeys::theme)).toString());
}

} // namespace lumora
