#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QVector4D>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QLinearGradient;
class QRectF;

namespace lumora {

// A linear gradient over a box: `begin` and `end` are points in the box's unit square
// ((0, 0) top left, (1, 1) bottom right); `colors` sit at `stops` (evenly spread when no stops
// are given). End colours repeat beyond the ends. Drawn by the views' shaders, which take up to
// four stops (color0..color3, stopsVector).
class LinearGradient {
    Q_GADGET
    QML_VALUE_TYPE(linearGradient)
    Q_PROPERTY(QPointF begin MEMBER begin CONSTANT)
    Q_PROPERTY(QPointF end MEMBER end CONSTANT)
    Q_PROPERTY(QColor color0 READ color0 CONSTANT)
    Q_PROPERTY(QColor color1 READ color1 CONSTANT)
    Q_PROPERTY(QColor color2 READ color2 CONSTANT)
    Q_PROPERTY(QColor color3 READ color3 CONSTANT)
    Q_PROPERTY(QVector4D stopsVector READ stopsVector CONSTANT)

public:
    static constexpr int maxStops = 4;
    static constexpr QPointF topLeft{0, 0}, topCenter{0.5, 0}, bottomCenter{0.5, 1}, bottomRight{1, 1};

    LinearGradient() = default;
    LinearGradient(QPointF begin, QPointF end, QList<QColor> colors, QList<qreal> stops = {});

    QPointF begin = topLeft;
    QPointF end = bottomRight;
    QList<QColor> colors;
    QList<qreal> stops;

    // The stop positions in effect (given, or evenly spread).
    QList<qreal> effectiveStops() const;
    // The colour at position p (0 at begin, 1 at end), clamped at the ends.
    QColor colorAt(qreal p) const;
    // The same gradient with every colour's alpha replaced.
    LinearGradient withAlpha(int alpha) const;
    // As a QPainter brush over the given rectangle.
    QLinearGradient toQGradient(const QRectF& box) const;

    // Blends two gradients: ends move linearly; colours are blended at the union of both stop sets.
    static LinearGradient lerp(const LinearGradient& a, const LinearGradient& b, double t);

    QColor color0() const { return shaderColor(0); }
    QColor color1() const { return shaderColor(1); }
    QColor color2() const { return shaderColor(2); }
    QColor color3() const { return shaderColor(3); }
    // Stops padded with 1.0 past the last one, for the shaders.
    QVector4D stopsVector() const;

    // Equal when they draw the same: stops compare as in effect.
    bool operator==(const LinearGradient& o) const
    {
        return begin == o.begin && end == o.end && colors == o.colors && effectiveStops() == o.effectiveStops();
    }

private:
    QColor shaderColor(int index) const;
};

} // namespace lumora
