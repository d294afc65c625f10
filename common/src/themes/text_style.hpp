#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumora {

// One text style of the theme: family, size in pixels, weight (100-900), letter spacing in pixels
// (NaN when the style leaves it to the font) and colour. Screens override colour and sometimes weight.
class TextStyle {
    Q_GADGET
    QML_VALUE_TYPE(textStyle)
    Q_PROPERTY(QString family MEMBER family CONSTANT)
    Q_PROPERTY(qreal size MEMBER size CONSTANT)
    Q_PROPERTY(int weight MEMBER weight CONSTANT)
    Q_PROPERTY(qreal letterSpacing READ letterSpacingOrZero CONSTANT)
    Q_PROPERTY(QColor color MEMBER color CONSTANT)

public:
    QString family;
    qreal size = 14;
    int weight = 400;
    qreal letterSpacing = qQNaN();
    QColor color = Qt::black;

    qreal letterSpacingOrZero() const { return qIsNaN(letterSpacing) ? 0 : letterSpacing; }
    // The style as a font, with its weight replaced when one is given.
    Q_INVOKABLE QFont font(int weightOverride = 0) const;

    bool operator==(const TextStyle& o) const
    {
        return family == o.family && size == o.size && weight == o.weight && color == o.color
               && (letterSpacing == o.letterSpacing || (qIsNaN(letterSpacing) && qIsNaN(o.letterSpacing)));
    }
};

} // namespace lumora
