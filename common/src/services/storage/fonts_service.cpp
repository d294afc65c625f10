/*
 * Reads the font family from the shared settings. The default applies only to an absent key, not
 * to a stored empty value.
 */
#include "services/storage/fonts_service.hpp"

#include "services/storage/preference_keys.hpp"

namespace lumora {

FontsService::FontsService(std::shared_ptr<QSettings> prefs) : _prefs(std::move(prefs)) {}

QString FontsService::getFontFamily() const
{
    return _prefs->value(QLatin1String(PreferenceKeys::fonts), QString::fromLatin1(defaultFontFamily)).toString();
}

} // namespace lumora
