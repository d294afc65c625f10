#pragma once

#include <memory>
#include <stdexcept>

#include <QList>

#include "l10n/app_locale.hpp"
#include "l10n/app_localizations.hpp"

namespace lumora {

// Raised when a text table is asked for a language it does not have.
class LocalizationLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads the text table for a locale; the application supports English only.
class AppLocalizationsDelegate {
public:
    // The one supported locale: "en", no country.
    static QList<AppLocale> supportedLocales();

    // True when the (current) language code is a supported one, compared exactly; the country is ignored.
    static bool isSupported(const AppLocale& locale);
    // The table of the locale (see lookupAppLocalizations), complete at once.
    static std::unique_ptr<AppLocalizations> load(const AppLocale& locale);
    static bool shouldReload() { return false; }

    // AppLocalizationsEn for "en"; any other language fails with LocalizationLoadError.
    static std::unique_ptr<AppLocalizations> lookupAppLocalizations(const AppLocale& locale);
};

} // namespace lumora
