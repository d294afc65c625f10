/*
 * Paints a border whose stroke carries a LinearGradient spread across the whole box; each setter
 * ignores an unchanged value and otherwise emits changed, which schedules a repaint.
 */
#include "ui/gradient_box_border.hpp"

#include <QPainter>

namespace lumora {

GradientBoxBorder::GradientBoxBorder(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &GradientBoxBorder::changed, this, [this] { update(); });
}

void GradientBoxBorder::setGradient(const LinearGradient& gradient)
{
    if (gradient == _gradient) return;
    _gradient = gradient;
    Q_EMIT changed();
}

void GradientBoxBorder::setBorderWidth(qreal width)
{
    if (width == _width) return;
    _width = width;
    Q_EMIT changed();
}

void GradientBoxBorder::setRadius(qreal radius)
{
    if (radius == _radius) return;
    _radius = radius;
    Q_EMIT changed();
}

QPainterPath GradientBoxBorder::strokePath(const QRectF& box, qreal radius) const
{
    const qreal half = _width / 2;
    // Insetting by half the width keeps the stroke inside the box, and reducing the radius by the
    // same half keeps its outer edge on the box's corner, so width 2 and radius 8 stroke a line
    // inset by 1 with radius 7.
    const QRectF line = box.adjusted(half, half, -half, -half);
    QPainterPath path;
    if (radius > 0)
        path.addRoundedRect(line, std::max<qreal>(0, radius - half), std::max<qreal>(0, radius - half));
    else
        path.addRect(line);
    return path;
}

void GradientBoxBorder::paintBorder(QPainter& painter, const QRectF& box, qreal radius) const
{
    // With no colours or no width, nothing is drawn.
    if (_gradient.colors.isEmpty() || _width <= 0) return;
    QPen pen(QBrush(_gradient.toQGradient(box)), _width);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(strokePath(box, radius));
}

void GradientBoxBorder::paint(QPainter* painter)
{
    paintBorder(*painter, QRectF(0, 0, width(), height()), _radius);
}

} // namespace lumora
