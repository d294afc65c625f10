/*
 * Blends colours channel by channel for theme transitions.
 */
#include "themes/colors_set.hpp"

#include <cmath>

namespace lumora {

QColor ColorsSet::lerpColor(const QColor& a, const QColor& b, double t)
{
    // Each channel is rounded and held within 0 to 255, so a t outside 0 to 1 cannot overflow.
    // Halfway between 0 and 255 gives lround(127.5) = 128.
    const auto mix = [t](int x, int y) { return std::clamp(static_cast<int>(std::lround(x + (y - x) * t)), 0, 255); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), mix(a.alpha(), b.alpha()));
}

ColorsSet ColorsSet::lerp(const ColorsSet& a, const ColorsSet& b, double t)
{
    return {lerpColor(a.tone0, b.tone0, t), lerpColor(a.tone1, b.tone1, t), lerpColor(a.tone2, b.tone2, t),
            lerpColor(a.tone3, b.tone3, t), lerpColor(a.tone4, b.tone4, t), lerpColor(a.tone5, b.tone5, t),
            lerpColor(a.tone6, b.tone6, t), lerpColor(a.tone7, b.tone7, t), lerpColor(a.tone8, b.tone8, t),
            lerpColor(a.tone9, b.tone9, t)};
}

} // namespace lumora
