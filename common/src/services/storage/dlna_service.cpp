/*
 * Reads the TV media server switch from the shared settings.
 */
#include "services/storage/dlna_service.hpp"

#include "services/storage/preference_keys.hpp"

namespace lumora {

DlnaService::DlnaService(std::shared_ptr<QSettings> prefs) : _prefs(std::move(prefs)) {}

bool DlnaService::isEnabled() const
{
    const QString value = _prefs->value(QLatin1String(PreferenceKeys::dlna)).toString().trimmed().toLower();
    // The value is trimmed and lowercased first, so " Off " disables the server. A missing key
    // reads as "" and leaves it enabled.
    return value != u"false" && value != u"0" && value != u"off" && value != u"no";
}

} // namespace lumora
