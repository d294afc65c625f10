#pragma once

#include <memory>

#include <QSettings>

#include "l10n/app_locale.hpp"

namespace lumora {

// The language of the user interface, as stored in the preferences.
class LocaleService {
public:
    explicit LocaleService(std::shared_ptr<QSettings> prefs);

    // The stored language code (no region); the supported locale of the user's system when
    // nothing is stored.
    AppLocale getLocale() const;

private:
    std::shared_ptr<QSettings> _prefs;
};

} // namespace lumora
