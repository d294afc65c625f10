/*
 * Converts ThemeType to and from its label and builds the matching theme.
 */
#include "themes/theme_type.hpp"

namespace lumora {

QString ThemeTypes::label(ThemeType type)
{
    return type == ThemeType::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

ThemeType ThemeTypes::fromString(const QString& label)
{
    return label == QLatin1String("dark") ? ThemeType::dark : ThemeType::light;
}

AppThemeData ThemeTypes::themeData(ThemeType type, const std::optional<QString>& fontFamily)
{
    // An absent family reaches the builders as an empty string.
    const QString family = fontFamily.value_or(QString());
    return type == ThemeType::dark ? AppThemeData::dark(family) : AppThemeData::light(family);
}

} // namespace lumora
