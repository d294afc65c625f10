/*
 * Bundles a whole theme into one value type that QML reads as appThemeData. Every property is a
 * constant member, so a theme change replaces the value as a whole. AppTheme compares these values
 * to skip applying an unchanged theme.
 */
#pragma once

#include <QColor>
#include <QString>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "themes/app_color_scheme.hpp"
#include "themes/app_text_theme.hpp"
#include "themes/custom_designs.hpp"

namespace lumora {

// A whole theme: colour scheme, page colours, text styles and the application's design tokens.
class AppThemeData {
    Q_GADGET
    QML_VALUE_TYPE(appThemeData)
    Q_PROPERTY(lumora::AppColorScheme colorScheme MEMBER colorScheme CONSTANT)
    Q_PROPERTY(QColor primaryColor MEMBER primaryColor CONSTANT)
    Q_PROPERTY(QColor scaffoldBackgroundColor MEMBER scaffoldBackgroundColor CONSTANT)
    Q_PROPERTY(QColor canvasColor MEMBER canvasColor CONSTANT)
    Q_PROPERTY(QColor dividerColor MEMBER dividerColor CONSTANT)
    Q_PROPERTY(lumora::AppTextTheme textTheme MEMBER textTheme CONSTANT)
    Q_PROPERTY(lumora::CustomDesigns designs MEMBER designs CONSTANT)

public:
    // With no family given, the text styles get an empty family name.
    static AppThemeData light(const QString& fontFamily = {});
    static AppThemeData dark(const QString& fontFamily = {});

    // This field is not exposed as a property and is not set by light or dark, so it stays true.
    bool useMaterial3 = true;
    AppColorScheme colorScheme;
    QColor primaryColor, scaffoldBackgroundColor, canvasColor, dividerColor;
    AppTextTheme textTheme;
    CustomDesigns designs;

    // Compares every field, useMaterial3 included.
    bool operator==(const AppThemeData&) const = default;
};

} // namespace lumora
