/*
 * Reads the web player's port from the shared settings.
 */
#include "services/storage/web_port_service.hpp"

#include "services/storage/preference_keys.hpp"

namespace lumora {

WebPortService::WebPortService(std::shared_ptr<QSettings> prefs) : _prefs(std::move(prefs)) {}

std::optional<quint16> WebPortService::getWebPort() const
{
    bool ok = false;
    // Surrounding spaces are trimmed, so " 8080 " gives 8080. Values such as "70000", "80a" or an
    // absent key give nothing.
    const uint port = _prefs->value(QLatin1String(PreferenceKeys::webPort)).toString().trimmed().toUInt(&ok);
    if (!ok || port > 65535) return std::nullopt;
    return quint16(port);
}

} // namespace lumora
