/*
 * Tests the English-only localization: which locales the delegate supports, the error it raises
 * for other languages, how the helper picks a locale and falls back to the English texts, and the
 * wording of some English messages.
 */
#include <gtest/gtest.h>

#include "l10n/app_localizations_delegate.hpp"
#include "l10n/localization_helper.hpp"

namespace lumora {
namespace {

TEST(AppLocalizationsDelegate, SupportsEnglishWithAnyCountryAndComparesTheCodeExactly)
{
    // Only a lower-case "en" is supported, with or without a country; "EN", "de" and "iw" are not.
    const std::pair<AppLocale, bool> cases[] = {{AppLocale("en"), true},       {AppLocale("en", "GB"), true},
                                                {AppLocale("en", "US"), true}, {AppLocale("de"), false},
                                                {AppLocale("EN"), false},      {AppLocale("iw"), false}};
    for (const auto& [locale, supported] : cases)
        EXPECT_EQ(AppLocalizationsDelegate::isSupported(locale), supported) << locale.toString().toStdString();
}

TEST(AppLocalizationsDelegate, LookupFailsForOtherLanguagesNamingTheLocale)
{
    EXPECT_EQ(AppLocalizationsDelegate::load(AppLocale("en", "GB"))->homeTitle(), "Lumora Home");
    try {
        // Looking up an unsupported locale throws LocalizationLoadError, and its message names the
        // locale as language_country.
        AppLocalizationsDelegate::lookupAppLocalizations(AppLocale("de", "AT"));
        FAIL() << "no failure";
    } catch (const LocalizationLoadError& error) {
        EXPECT_TRUE(QString(error.what())
                        .startsWith("AppLocalizations.delegate failed to load unsupported locale \"de_AT\". "));
    }
}

TEST(LocalizationHelper, SupportedLocaleKeepsAMatchingUserLocaleWhole)
{
    // A supported user locale is kept whole, country included; "EN" with "GB" is kept as given
    // even though `isSupported` rejects "EN". "de_DE" and "C" become a plain "en".
    const std::pair<AppLocale, AppLocale> cases[] = {{AppLocale("en", "US"), AppLocale("en", "US")},
                                                     {AppLocale("en", "GB"), AppLocale("en", "GB")},
                                                     {AppLocale("EN", "GB"), AppLocale("EN", "GB")},
                                                     {AppLocale("de", "DE"), AppLocale("en")},
                                                     {AppLocale("C"), AppLocale("en")}};
    for (const auto& [user, expected] : cases)
        EXPECT_EQ(LocalizationHelper::supportedLocaleFor(user), expected) << user.toString().toStdString();
}

TEST(LocalizationHelper, PagesGetEnglishWhereNoTableIsLoaded)
{
    auto& helper = LocalizationHelper::instance();
    // With an unsupported locale no table is loaded, yet `texts` still gives the English strings.
    helper.setLocale(AppLocale("de", "DE"));
    EXPECT_EQ(helper.loaded(), nullptr);
    EXPECT_EQ(helper.texts()->startServer(), "Start Server");
    helper.setLocale(AppLocale("en", "GB"));
    ASSERT_NE(helper.loaded(), nullptr);
    // An "en_GB" locale loads a table that reports that same locale.
    EXPECT_EQ(helper.texts()->localeName(), "en_GB");
}

TEST(AppLocalizationsEn, CountVideosPutsTheCountInFront)
{
    auto& en = LocalizationHelper::defaultLocalize();
    // The count text is placed in front as given, and there is no singular form for "1".
    EXPECT_EQ(en.countVideos("1"), "1 videos are currently displayed.");
    EXPECT_EQ(en.countVideos("10000"), "10000 videos are currently displayed.");
    EXPECT_EQ(en.disableVpnWarning(), "Please disable VPN on the server to maintain a stable and secure connection.");
}

} // namespace
} // namespace lumora
