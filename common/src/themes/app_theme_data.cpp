/*
 * Builds the light and dark themes. Each picks its own colour scheme and passes it to common,
 * which adds the parts both themes share. Those shared parts are white primary, scaffold and
 * canvas colours, one divider colour, the text styles for the given family, and the standard
 * design tokens. The two themes therefore differ only in their colour schemes.
 */
#include "themes/app_theme_data.hpp"

namespace lumora {

namespace {

AppThemeData common(AppColorScheme scheme, const QString& fontFamily)
{
    AppThemeData theme;
    theme.colorScheme = scheme;
    theme.primaryColor = theme.scaffoldBackgroundColor = theme.canvasColor = QColor(Qt::white);
    theme.dividerColor = QColor::fromRgba(0xFFF2F2F2);
    theme.textTheme = AppTextTheme::withFamily(fontFamily);
    theme.designs = CustomDesigns::standard();
    return theme;
}

} // namespace

AppThemeData AppThemeData::light(const QString& fontFamily)
{
    AppColorScheme s;
    s.dark = false;
    // Light uses white for both primary and onPrimary; dark pairs a white primary with a black
    // onPrimary.
    s.primary = s.onPrimary = QColor(Qt::white);
    s.secondary = QColor::fromRgba(0xFF3580AB);
    s.onSecondary = QColor(Qt::black);
    s.error = QColor::fromRgba(0xFFB00020);
    s.onError = QColor(Qt::white);
    s.surface = QColor(Qt::white);
    s.onSurface = QColor(Qt::black);
    s.background = QColor(Qt::white);
    s.onBackground = QColor(Qt::black);
    return common(s, fontFamily);
}

AppThemeData AppThemeData::dark(const QString& fontFamily)
{
    AppColorScheme s;
    s.dark = true;
    s.primary = QColor(Qt::white);
    s.onPrimary = QColor(Qt::black);
    s.secondary = QColor::fromRgba(0xFF3580AB);
    s.onSecondary = QColor(Qt::black);
    s.error = QColor::fromRgba(0xFFCF6679);
    s.onError = QColor(Qt::black);
    s.surface = QColor(Qt::white);
    s.onSurface = QColor(Qt::white);
    s.background = QColor::fromRgba(0xFF121212);
    s.onBackground = QColor(Qt::white);
    return common(s, fontFamily);
}

} // namespace lumora
