#pragma once

#include <QColor>
#include <QVariant>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "themes/colors_set.hpp"
#include "themes/linear_gradient.hpp"

namespace lumora {

// The application's own colour and gradient tokens, carried in the theme. Identical in the light
// and the dark theme, so the pages look the same in both.
class CustomDesigns {
    Q_GADGET
    QML_VALUE_TYPE(customDesigns)
    Q_PROPERTY(QColor negativeLight MEMBER negativeLight CONSTANT)
    Q_PROPERTY(QColor positiveBackground MEMBER positiveBackground CONSTANT)
    Q_PROPERTY(QColor positiveLight MEMBER positiveLight CONSTANT)
    Q_PROPERTY(QColor greyLight MEMBER greyLight CONSTANT)
    Q_PROPERTY(QColor offWhite MEMBER offWhite CONSTANT)
    Q_PROPERTY(QColor negativeAccent MEMBER negativeAccent CONSTANT)
    Q_PROPERTY(QColor negative MEMBER negative CONSTANT)
    Q_PROPERTY(QColor blue MEMBER blue CONSTANT)
    Q_PROPERTY(QColor blueAlt MEMBER blueAlt CONSTANT)
    Q_PROPERTY(QColor link MEMBER link CONSTANT)
    Q_PROPERTY(QColor coral MEMBER coral CONSTANT)
    Q_PROPERTY(QColor mint MEMBER mint CONSTANT)
    Q_PROPERTY(QColor glow MEMBER glow CONSTANT)
    Q_PROPERTY(QColor amber MEMBER amber CONSTANT)
    Q_PROPERTY(QColor teal MEMBER teal CONSTANT)
    Q_PROPERTY(QColor textPrimary MEMBER textPrimary CONSTANT)
    Q_PROPERTY(QColor slate MEMBER slate CONSTANT)
    Q_PROPERTY(QColor navy MEMBER navy CONSTANT)
    Q_PROPERTY(QColor black MEMBER black CONSTANT)
    Q_PROPERTY(lumora::ColorsSet neutrals MEMBER neutrals CONSTANT)
    Q_PROPERTY(lumora::ColorsSet brand MEMBER brand CONSTANT)
    Q_PROPERTY(lumora::LinearGradient brandGradient MEMBER brandGradient CONSTANT)
    Q_PROPERTY(lumora::LinearGradient backgroundGradient MEMBER backgroundGradient CONSTANT)
    Q_PROPERTY(lumora::LinearGradient backgroundGradientTranslucent MEMBER backgroundGradientTranslucent CONSTANT)
    Q_PROPERTY(lumora::LinearGradient cardGradient MEMBER cardGradient CONSTANT)
    Q_PROPERTY(lumora::LinearGradient greyGradient MEMBER greyGradient CONSTANT)
    Q_PROPERTY(lumora::LinearGradient iconBorderGradient MEMBER iconBorderGradient CONSTANT)
    Q_PROPERTY(lumora::LinearGradient spareGradient1 MEMBER spareGradient1 CONSTANT)
    Q_PROPERTY(lumora::LinearGradient iconFillGradient MEMBER iconFillGradient CONSTANT)
    Q_PROPERTY(lumora::LinearGradient spareGradient2 MEMBER spareGradient2 CONSTANT)
    Q_PROPERTY(lumora::LinearGradient snackGradient MEMBER snackGradient CONSTANT)
    Q_PROPERTY(lumora::LinearGradient spareGradient3 MEMBER spareGradient3 CONSTANT)

public:
    // The one set of tokens both themes carry.
    static CustomDesigns standard();

    QColor negativeLight, positiveBackground, positiveLight, greyLight, offWhite, negativeAccent, negative, blue,
        blueAlt, link, coral, mint, glow, amber, teal, textPrimary, slate, navy, black;
    ColorsSet neutrals, brand;
    LinearGradient brandGradient, backgroundGradient, backgroundGradientTranslucent, cardGradient, greyGradient,
        iconBorderGradient, spareGradient1, iconFillGradient, spareGradient2, snackGradient, spareGradient3;

    // Blends every colour, colour set and gradient with `other` at t (0 gives this, 1 gives other).
    CustomDesigns lerp(const CustomDesigns& other, double t) const;
    // As above when `other` holds a CustomDesigns; any other theme extension leaves this unchanged.
    CustomDesigns lerp(const QVariant& other, double t) const;

    bool operator==(const CustomDesigns&) const = default;
};

} // namespace lumora
