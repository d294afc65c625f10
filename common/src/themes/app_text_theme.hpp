/*
 * Groups fourteen TextStyle values into a value type that QML reads as appTextTheme, each exposed
 * as a constant member property. withFamily builds a filled theme, while a default-constructed one
 * holds default TextStyle values. Equality compares the fourteen styles through TextStyle's own
 * comparison.
 */
#pragma once

#include <QString>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "themes/text_style.hpp"

namespace lumora {

// The fourteen text styles of the themes, the same in light and dark: black, upright, in the
// given font family.
class AppTextTheme {
    Q_GADGET
    QML_VALUE_TYPE(appTextTheme)
    Q_PROPERTY(lumora::TextStyle displayLarge MEMBER displayLarge CONSTANT)
    Q_PROPERTY(lumora::TextStyle displayMedium MEMBER displayMedium CONSTANT)
    Q_PROPERTY(lumora::TextStyle displaySmall MEMBER displaySmall CONSTANT)
    Q_PROPERTY(lumora::TextStyle headlineMedium MEMBER headlineMedium CONSTANT)
    Q_PROPERTY(lumora::TextStyle headlineSmall MEMBER headlineSmall CONSTANT)
    Q_PROPERTY(lumora::TextStyle titleLarge MEMBER titleLarge CONSTANT)
    Q_PROPERTY(lumora::TextStyle titleMedium MEMBER titleMedium CONSTANT)
    Q_PROPERTY(lumora::TextStyle titleSmall MEMBER titleSmall CONSTANT)
    Q_PROPERTY(lumora::TextStyle bodyLarge MEMBER bodyLarge CONSTANT)
    Q_PROPERTY(lumora::TextStyle bodyMedium MEMBER bodyMedium CONSTANT)
    Q_PROPERTY(lumora::TextStyle bodySmall MEMBER bodySmall CONSTANT)
    Q_PROPERTY(lumora::TextStyle labelLarge MEMBER labelLarge CONSTANT)
    Q_PROPERTY(lumora::TextStyle labelMedium MEMBER labelMedium CONSTANT)
    Q_PROPERTY(lumora::TextStyle labelSmall MEMBER labelSmall CONSTANT)

public:
    // Sizes, weights and spacings are fixed in the .cpp file; only the family varies with the
    // argument.
    static AppTextTheme withFamily(const QString& fontFamily);

    // Every theme built by withFamily sets all fourteen styles. The light and dark themes
    // therefore differ here only when their families differ.
    TextStyle displayLarge, displayMedium, displaySmall, headlineMedium, headlineSmall, titleLarge, titleMedium,
        titleSmall, bodyLarge, bodyMedium, bodySmall, labelLarge, labelMedium, labelSmall;

    bool operator==(const AppTextTheme&) const = default;
};

} // namespace lumora
