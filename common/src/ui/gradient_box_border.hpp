#pragma once

#include <QMarginsF>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include "themes/linear_gradient.hpp"

namespace lumora {

// A box border stroked with a gradient laid over the whole box, following the box's rounded
// rectangle inset by half the stroke width. Draw it over the box it frames, at the same size.
class GradientBoxBorder : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumora::LinearGradient gradient READ gradient WRITE setGradient NOTIFY changed)
    Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth NOTIFY changed)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)

public:
    explicit GradientBoxBorder(QQuickItem* parent = nullptr);

    const LinearGradient& gradient() const { return _gradient; }
    void setGradient(const LinearGradient& gradient);
    qreal borderWidth() const { return _width; }
    void setBorderWidth(qreal width);
    qreal radius() const { return _radius; }
    void setRadius(qreal radius);

    // The space the border takes on each side.
    QMarginsF dimensions() const { return {_width, _width, _width, _width}; }
    // The line the stroke follows on a box of rectangle `box` with corner radius `radius`.
    QPainterPath strokePath(const QRectF& box, qreal radius) const;
    void paintBorder(QPainter& painter, const QRectF& box, qreal radius) const;

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

private:
    LinearGradient _gradient;
    qreal _width = 1;
    qreal _radius = 0;
};

} // namespace lumora
