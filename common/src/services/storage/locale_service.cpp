/*
 * Reads the interface language from the shared settings. Any stored value, even an empty one, is
 * used as given; only an absent key falls back to the system's supported locale.
 */
#include "services/storage/locale_service.hpp"

#include "l10n/localization_helper.hpp"
#include "services/storage/preference_keys.hpp"

namespace lumora {

LocaleService::LocaleService(std::shared_ptr<QSettings> prefs) : _prefs(std::move(prefs)) {}

AppLocale LocaleService::getLocale() const
{
    const QVariant stored = _prefs->value(QLatin1String(PreferenceKeys::locale));
    if (stored.isValid()) return AppLocale(stored.toString());
    return LocalizationHelper::supportedLocale();
}

} // namespace lumora
