/*
 * Describes one theme's colour roles as a plain value type that QML reads as appColorScheme. Each
 * Q_PROPERTY exposes a public field directly and is CONSTANT. QML therefore gets no change
 * notifications, and a new theme arrives as a whole new value.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumora {

// The standard colour roles of a theme.
class AppColorScheme {
    Q_GADGET
    QML_VALUE_TYPE(appColorScheme)
    Q_PROPERTY(bool dark MEMBER dark CONSTANT)
    Q_PROPERTY(QColor primary MEMBER primary CONSTANT)
    Q_PROPERTY(QColor onPrimary MEMBER onPrimary CONSTANT)
    Q_PROPERTY(QColor secondary MEMBER secondary CONSTANT)
    Q_PROPERTY(QColor onSecondary MEMBER onSecondary CONSTANT)
    Q_PROPERTY(QColor error MEMBER error CONSTANT)
    Q_PROPERTY(QColor onError MEMBER onError CONSTANT)
    Q_PROPERTY(QColor surface MEMBER surface CONSTANT)
    Q_PROPERTY(QColor onSurface MEMBER onSurface CONSTANT)
    Q_PROPERTY(QColor background MEMBER background CONSTANT)
    Q_PROPERTY(QColor onBackground MEMBER onBackground CONSTANT)

public:
    bool dark = false;
    // These stay invalid default colours unless set; AppThemeData::light and dark set all ten.
    QColor primary, onPrimary, secondary, onSecondary, error, onError, surface, onSurface, background, onBackground;

    // Compares the dark flag and all ten colours.
    bool operator==(const AppColorScheme&) const = default;
};

} // namespace lumora
