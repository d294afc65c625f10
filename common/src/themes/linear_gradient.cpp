/*
 * Stores a gradient as colours at stop positions and derives the rest from them: colorAt samples
 * between stops, lerp resamples two gradients at the union of their stops, toQGradient maps the
 * unit-square ends onto a box, and the colorN and stopsVector accessors feed the shaders. Every
 * reader goes through effectiveStops.
 */
#include "themes/linear_gradient.hpp"

#include <algorithm>
#include <stdexcept>

#include <QLinearGradient>
#include <QRectF>

#include "themes/colors_set.hpp"

namespace lumora {

LinearGradient::LinearGradient(QPointF begin, QPointF end, QList<QColor> colors, QList<qreal> stops)
    : begin(begin), end(end), colors(std::move(colors)), stops(std::move(stops))
{
    // The default constructor leaves colours empty, so the readers below still check for it.
    if (this->colors.isEmpty()) throw std::invalid_argument("a gradient needs at least one colour");
    if (!this->stops.isEmpty() && this->stops.size() != this->colors.size())
        throw std::invalid_argument("a gradient needs one stop per colour");
}

QList<qreal> LinearGradient::effectiveStops() const
{
    if (!stops.isEmpty()) return stops;
    QList<qreal> even;
    const auto n = colors.size();
    // Three colours give 0, 0.5, 1; a single colour sits at 0.
    for (qsizetype i = 0; i < n; ++i) even.append(n == 1 ? 0.0 : qreal(i) / qreal(n - 1));
    return even;
}

QColor LinearGradient::colorAt(qreal p) const
{
    if (colors.isEmpty()) return Qt::transparent;
    const auto at = effectiveStops();
    if (p <= at.first()) return colors.first();
    for (qsizetype i = 1; i < at.size(); ++i) {
        if (p <= at[i]) {
            const qreal span = at[i] - at[i - 1];
            // With red at 0 and blue at 1, p = 0.25 blends a quarter of the way to blue; two equal
            // stops make a hard edge.
            return span <= 0 ? colors[i] : ColorsSet::lerpColor(colors[i - 1], colors[i], (p - at[i - 1]) / span);
        }
    }
    return colors.last();
}

LinearGradient LinearGradient::withAlpha(int alpha) const
{
    LinearGradient copy = *this;
    for (auto& c : copy.colors) c.setAlpha(alpha);
    return copy;
}

QLinearGradient LinearGradient::toQGradient(const QRectF& box) const
{
    const auto point = [&](QPointF unit) {
        // A box at (10, 20) sized 100 by 50 maps (0.5, 0) to (60, 20).
        return QPointF(box.left() + unit.x() * box.width(), box.top() + unit.y() * box.height());
    };
    QLinearGradient gradient(point(begin), point(end));
    const auto at = effectiveStops();
    for (qsizetype i = 0; i < colors.size(); ++i) gradient.setColorAt(at[i], colors[i]);
    gradient.setSpread(QGradient::PadSpread);
    return gradient;
}

LinearGradient LinearGradient::lerp(const LinearGradient& a, const LinearGradient& b, double t)
{
    QList<qreal> merged = a.effectiveStops() + b.effectiveStops();
    std::sort(merged.begin(), merged.end());
    // Stops [0, 1] and [0, 0.5, 1] merge to [0, 0.5, 1], each sampled in both gradients.
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    QList<QColor> blended;
    for (qreal p : merged) blended.append(ColorsSet::lerpColor(a.colorAt(p), b.colorAt(p), t));
    const auto mix = [t](QPointF x, QPointF y) { return x + (y - x) * t; };
    return LinearGradient(mix(a.begin, b.begin), mix(a.end, b.end), blended, merged);
}

QColor LinearGradient::shaderColor(int index) const
{
    if (colors.isEmpty()) return Qt::transparent;
    // With two colours, color2 and color3 repeat the last one.
    return colors[std::min<qsizetype>(index, colors.size() - 1)];
}

QVector4D LinearGradient::stopsVector() const
{
    const auto at = effectiveStops();
    float v[maxStops] = {1, 1, 1, 1};
    // Stops past the fourth are dropped; two stops give (0, 1, 1, 1).
    for (qsizetype i = 0; i < std::min<qsizetype>(at.size(), maxStops); ++i) v[i] = float(at[i]);
    return {v[0], v[1], v[2], v[3]};
}

} // namespace lumora
