/*
 * Decides which languages have a text table and builds that table. supportedLocales builds a fresh
 * one-entry list on each call, and isSupported scans that list comparing language codes exactly.
 * load hands off to lookupAppLocalizations, which returns a new English table owned by the caller,
 * or throws LocalizationLoadError quoting the locale's text for any other language.
 */
#include "l10n/app_localizations_delegate.hpp"

#include "l10n/app_localizations_en.hpp"

namespace lumora {

QList<AppLocale> AppLocalizationsDelegate::supportedLocales()
{
    return {AppLocale(QStringLiteral("en"))};
}

bool AppLocalizationsDelegate::isSupported(const AppLocale& locale)
{
    for (const auto& supported : supportedLocales())
        if (supported.languageCode() == locale.languageCode()) return true;
    return false;
}

std::unique_ptr<AppLocalizations> AppLocalizationsDelegate::load(const AppLocale& locale)
{
    return lookupAppLocalizations(locale);
}

std::unique_ptr<AppLocalizations> AppLocalizationsDelegate::lookupAppLocalizations(const AppLocale& locale)
{
    if (locale.languageCode() == QLatin1String("en")) return std::make_unique<AppLocalizationsEn>(locale.toString());
    throw LocalizationLoadError(
        ("AppLocalizations.delegate failed to load unsupported locale \"" + locale.toString()
         + "\". This is likely a problem with the tool that generated the text tables; please report it "
           "together with the configuration that was used to generate them.")
            .toStdString());
}

} // namespace lumora
