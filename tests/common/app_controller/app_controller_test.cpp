/*
 * Tests the app controller cubit's startup: `init` reads theme, locale and font from a settings
 * store once and publishes a single state. Each case writes a fresh INI store in a temporary
 * folder, builds the cubit over it and checks the published state. Further tests cover the English
 * fallback of the localization helper and the copying, comparing and printing of
 * `AppControllerState`.
 */
#include <memory>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app_controller/app_controller_cubit.hpp"
#include "l10n/localization_helper.hpp"
#include "lumora_test/event_loop.hpp"

namespace lumora {
namespace {

// All three services read the same settings object, so the values a case stores reach the theme,
// locale and font alike.
std::unique_ptr<AppControllerCubit> controllerOver(const std::shared_ptr<QSettings>& prefs)
{
    return std::make_unique<AppControllerCubit>(std::make_shared<LocaleService>(prefs),
                                                std::make_shared<ThemeService>(prefs),
                                                std::make_shared<FontsService>(prefs));
}

TEST(AppControllerCubit, ReadsTheStoredAppearanceOnce)
{
    // The cases show that the theme matches exactly: "teal" and "Dark" fall back to light. A
    // stored font or locale is taken as given, and "de" stays "de" in the state.
    const struct {
        std::map<QString, QString> stored;
        ThemeType theme;
        AppLocale locale;
        QString font;
    } cases[] = {
        {{}, ThemeType::light, LocalizationHelper::supportedLocale(), QStringLiteral("PlusJakartaSans")},
        {{{"theme", "dark"}},
         ThemeType::dark,
         LocalizationHelper::supportedLocale(),
         QStringLiteral("PlusJakartaSans")},
        {{{"theme", "light"}},
         ThemeType::light,
         LocalizationHelper::supportedLocale(),
         QStringLiteral("PlusJakartaSans")},
        {{{"theme", "teal"}, {"fonts", "Manrope"}},
         ThemeType::light,
         LocalizationHelper::supportedLocale(),
         QStringLiteral("Manrope")},
        {{{"theme", "Dark"}, {"locale", "de"}},
         ThemeType::light,
         AppLocale(QStringLiteral("de")),
         QStringLiteral("PlusJakartaSans")},
        {{{"locale", "en"}}, ThemeType::light, AppLocale(QStringLiteral("en")), QStringLiteral("PlusJakartaSans")},
    };
    // All cases share one file in the temporary folder, and the folder is removed when the test
    // ends.
    QTemporaryDir folder;
    for (const auto& c : cases) {
        auto prefs = std::make_shared<QSettings>(folder.filePath(QStringLiteral("prefs.conf")), QSettings::IniFormat);
        // Clearing drops the keys an earlier case wrote to the same file, so each case starts from
        // only its own values.
        prefs->clear();
        for (const auto& [key, value] : c.stored) prefs->setValue(key, value);
        const auto controller = controllerOver(prefs);
        int published = 0;
        // Counts the published states; `init` must publish exactly one.
        controller->listen([&](const AppControllerState&) { ++published; });
        lumora_test::run(controller->init());
        ASSERT_TRUE(lumora_test::waitUntil([&] { return published == 1; }));
        const AppControllerState& state = controller->state();
        EXPECT_EQ(state.themeType(), c.theme);
        EXPECT_EQ(state.locale(), c.locale) << state.locale().toString().toStdString();
        EXPECT_EQ(state.fontFamily(), std::optional<QString>(c.font));
        // Loading the appearance leaves the status at initial.
        EXPECT_EQ(state.status(), StateStatus::initial);
        // Later changes to the store are not seen: the settings are read once.
        prefs->setValue(QStringLiteral("theme"), QStringLiteral("dark"));
        EXPECT_EQ(controller->state().themeType(), c.theme);
    }
}

TEST(AppControllerCubit, AnotherLanguageIsShownInEnglish)
{
    // "de" is not a supported language, so no table is loaded and the texts fall back to the
    // default English table.
    LocalizationHelper::instance().setLocale(AppLocale(QStringLiteral("de")));
    EXPECT_EQ(LocalizationHelper::instance().loaded(), nullptr);
    EXPECT_EQ(LocalizationHelper::instance().texts(), &LocalizationHelper::defaultLocalize());
}

TEST(AppControllerState, CopiesComparesAndPrints)
{
    const AppControllerState initial;
    // The initial state prints an empty message and font name, a plain "en" locale and a light
    // theme.
    EXPECT_EQ(initial.toString(), "AppControllerState(status: StateStatus.initial, message: , locale: en, themeType: "
                                  "ThemeType.light, fontFamily: )");
    const AppControllerState dark =
        initial.copyWith({.themeType = ThemeType::dark, .fontFamily = std::optional<QString>(QStringLiteral("Inter"))});
    EXPECT_EQ(dark.themeType(), ThemeType::dark);
    // Leaving every field out of `copyWith` gives an equal state with an equal hash.
    EXPECT_EQ(dark.copyWith({}), dark);
    EXPECT_EQ(dark.copyWith({}).hash(), dark.hash());
    EXPECT_NE(dark, initial);
    // An empty optional passed as `fontFamily` clears the font, while leaving the field out keeps
    // it. A cleared font prints "null", not an empty name.
    const AppControllerState noFont = dark.copyWith({.fontFamily = std::optional<QString>()});
    EXPECT_EQ(noFont.fontFamily(), std::nullopt);
    EXPECT_EQ(noFont.themeType(), ThemeType::dark);
    EXPECT_EQ(noFont.toString(), "AppControllerState(status: StateStatus.initial, message: , locale: en, themeType: "
                                 "ThemeType.dark, fontFamily: null)");
    // A locale with a country prints as language_country.
    EXPECT_EQ(initial.copyWith({.locale = AppLocale(QStringLiteral("en"), QStringLiteral("GB"))}).toString(),
              "AppControllerState(status: StateStatus.initial, message: , locale: en_GB, themeType: ThemeType.light, "
              "fontFamily: )");
}

} // namespace
} // namespace lumora
