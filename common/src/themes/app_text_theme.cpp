/*
 * Builds the fourteen text styles for one font family. All of them share that family and differ
 * only in size, weight and letter spacing.
 */
#include "themes/app_text_theme.hpp"

namespace lumora {

AppTextTheme AppTextTheme::withFamily(const QString& fontFamily)
{
    // letterSpacing defaults to NaN. As a result, headlineMedium through titleSmall, which get no
    // third argument, carry NaN rather than 0.
    const auto style = [&](qreal size, int weight, qreal letterSpacing = qQNaN()) {
        TextStyle s;
        s.family = fontFamily;
        s.size = size;
        s.weight = weight;
        s.letterSpacing = letterSpacing;
        return s;
    };
    AppTextTheme t;
    t.displayLarge = style(96, 300, -1.5);
    t.displayMedium = style(60, 300, -0.5);
    t.displaySmall = style(48, 400, 0);
    t.headlineMedium = style(28, 600);
    t.headlineSmall = style(24, 500);
    t.titleLarge = style(18, 700);
    t.titleMedium = style(16, 600);
    t.titleSmall = style(14, 500);
    t.bodyLarge = style(16, 400, 0.5);
    t.bodyMedium = style(14, 400, 0.25);
    t.bodySmall = style(12, 500, 0.4);
    t.labelLarge = style(14, 600, 1.25);
    t.labelMedium = style(12, 400, 1.5);
    t.labelSmall = style(10, 600, 1.5);
    return t;
}

} // namespace lumora
