#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumora {

// Ten related colours of one family, tone0 to tone9.
class ColorsSet {
    Q_GADGET
    QML_VALUE_TYPE(colorsSet)
    Q_PROPERTY(QColor tone0 MEMBER tone0 CONSTANT)
    Q_PROPERTY(QColor tone1 MEMBER tone1 CONSTANT)
    Q_PROPERTY(QColor tone2 MEMBER tone2 CONSTANT)
    Q_PROPERTY(QColor tone3 MEMBER tone3 CONSTANT)
    Q_PROPERTY(QColor tone4 MEMBER tone4 CONSTANT)
    Q_PROPERTY(QColor tone5 MEMBER tone5 CONSTANT)
    Q_PROPERTY(QColor tone6 MEMBER tone6 CONSTANT)
    Q_PROPERTY(QColor tone7 MEMBER tone7 CONSTANT)
    Q_PROPERTY(QColor tone8 MEMBER tone8 CONSTANT)
    Q_PROPERTY(QColor tone9 MEMBER tone9 CONSTANT)

public:
    QColor tone0, tone1, tone2, tone3, tone4, tone5, tone6, tone7, tone8, tone9;

    // Blends the ten colours pairwise: t = 0 gives a, t = 1 gives b.
    static ColorsSet lerp(const ColorsSet& a, const ColorsSet& b, double t);
    // Straight-alpha channel-wise blend of two colours, as theme transitions use.
    static QColor lerpColor(const QColor& a, const QColor& b, double t);

    bool operator==(const ColorsSet&) const = default;
};

} // namespace lumora
