/*
 * Keeps the process-wide choice of text table for both C++ and QML. One heap object, parented to
 * the application object that exists at first use, serves both instance() and the QML singleton
 * factory. setLocale replaces the owned table and signals the change. texts() hands out that table
 * or a function-static English one, and marks either as C++-owned so the QML engine never deletes
 * it.
 */
#include "l10n/localization_helper.hpp"

#include <QCoreApplication>
#include <QJSEngine>

#include "l10n/app_localizations_delegate.hpp"
#include "l10n/app_localizations_en.hpp"

namespace lumora {

LocalizationHelper& LocalizationHelper::instance()
{
    static LocalizationHelper* helper = [] {
        auto* h = new LocalizationHelper;
        // If this first call comes before the application object exists,
        // QCoreApplication::instance() is null and the helper is left without a parent.
        h->setParent(QCoreApplication::instance());
        return h;
    }();
    return *helper;
}

LocalizationHelper* LocalizationHelper::create(QQmlEngine*, QJSEngine*)
{
    auto* helper = &instance();
    QJSEngine::setObjectOwnership(helper, QJSEngine::CppOwnership);
    return helper;
}

AppLocale LocalizationHelper::supportedLocaleFor(const AppLocale& userLocale)
{
    // Case is ignored here, and the user's locale is returned whole, country included. A user
    // locale "EN" with country GB comes back as is, while "de" gives plain "en".
    for (const auto& supported : AppLocalizationsDelegate::supportedLocales())
        if (supported.languageCode().compare(userLocale.languageCode(), Qt::CaseInsensitive) == 0) return userLocale;
    return AppLocale(QStringLiteral("en"));
}

AppLocale LocalizationHelper::supportedLocale()
{
    // The system locale is read once per process, so later changes to it are not seen.
    static const AppLocale userLocale = AppLocale::fromQLocale(QLocale::system());
    return supportedLocaleFor(userLocale);
}

AppLocalizations& LocalizationHelper::defaultLocalize()
{
    static AppLocalizationsEn english;
    return english;
}

void LocalizationHelper::setLocale(const AppLocale& locale)
{
    // Assigning deletes any earlier table. An unsupported locale leaves no table, so texts() falls
    // back to English. The signal fires even when nothing changed.
    _loaded = AppLocalizationsDelegate::isSupported(locale) ? AppLocalizationsDelegate::load(locale) : nullptr;
    if (_loaded) QJSEngine::setObjectOwnership(_loaded.get(), QJSEngine::CppOwnership);
    Q_EMIT textsChanged();
}

AppLocalizations* LocalizationHelper::texts() const
{
    if (_loaded) return _loaded.get();
    auto* english = &defaultLocalize();
    QJSEngine::setObjectOwnership(english, QJSEngine::CppOwnership);
    return english;
}

} // namespace lumora
