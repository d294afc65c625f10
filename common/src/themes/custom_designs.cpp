/*
 * Defines the application's design tokens and how to blend two token sets. standard() fills every
 * named colour, the two ten-tone sets and the linear gradients from fixed ARGB values, using small
 * helpers. lerp blends field by field: single colours go through ColorsSet::lerpColor, tone sets
 * through ColorsSet::lerp, and gradients through LinearGradient::lerp. AppTheme calls lerp on each
 * animation step to move from the tokens on screen to the new theme's tokens.
 */
#include "themes/custom_designs.hpp"

#include <array>

namespace lumora {

namespace {

// Reads the value as 0xAARRGGBB, with alpha in the top byte, so the leading byte sets opacity.
QColor argb(quint32 value)
{
    return QColor::fromRgba(value);
}

// Keeps the values in the order given, which becomes the order of the gradient colours.
QList<QColor> colorsOf(std::initializer_list<quint32> values)
{
    QList<QColor> list;
    for (auto v : values) list.append(argb(v));
    return list;
}

// Takes exactly ten values, one per tone; the sets below give their remaining tones zero.
ColorsSet setOf(std::array<quint32, 10> t)
{
    return {argb(t[0]), argb(t[1]), argb(t[2]), argb(t[3]), argb(t[4]),
            argb(t[5]), argb(t[6]), argb(t[7]), argb(t[8]), argb(t[9])};
}

// The gradient runs from top left to bottom right. When no stops are given, an empty stop list is
// passed on to LinearGradient.
LinearGradient diagonal(std::initializer_list<quint32> colors, QList<qreal> stops = {})
{
    return LinearGradient(LinearGradient::topLeft, LinearGradient::bottomRight, colorsOf(colors), stops);
}

} // namespace

CustomDesigns CustomDesigns::standard()
{
    CustomDesigns d;
    d.negativeLight = argb(0xFFFBC0C0);
    d.positiveBackground = argb(0x4D22AD5C);
    d.positiveLight = argb(0xFFACEFC8);
    d.greyLight = argb(0xFFE3E3E3);
    d.offWhite = argb(0xFFF5F5F5);
    d.negativeAccent = argb(0xFFF89090);
    d.negative = argb(0xFFF23030);
    d.blue = argb(0xFF4692EF);
    d.blueAlt = argb(0xFF4693F2);
    d.link = argb(0xFF93C0F7);
    d.coral = argb(0xFFF1635D);
    d.mint = argb(0xFF41D09C);
    d.glow = argb(0xFF0A4792);
    d.amber = argb(0xFFFFC107);
    d.teal = argb(0xFF21B9C2);
    d.textPrimary = argb(0xFFFFFFFF);
    d.slate = argb(0xFF2A2C41);
    d.navy = argb(0xFF163445);
    d.black = argb(0xFF000000);
    // Here tone0 and tone7 to tone9 are zero; brand below fills only tone1 to tone4.
    d.neutrals = setOf({0x00000000, 0xFFFFFFFF, 0xFFF2F2F2, 0xFFE0E0E0, 0xFFB0B0B0, 0xFF12142B, 0xFF000117, 0x00000000,
                        0x00000000, 0x00000000});
    d.brand = setOf({0x00000000, 0xFF3580AB, 0xFF7FFAFF, 0xFF41BFE5, 0xFF71CFEC, 0x00000000, 0x00000000, 0x00000000,
                     0x00000000, 0x00000000});
    d.brandGradient = diagonal({0xFF71CFEC, 0xFF3580AB});
    // This gradient is vertical, unlike the diagonal helper's, and gives one stop per colour.
    d.backgroundGradient =
        LinearGradient(LinearGradient::topCenter, LinearGradient::bottomCenter,
                       colorsOf({0xFF04152A, 0xFF04162C, 0xFF062348, 0xFF052B59}), {0, 0.32, 0.67, 1});
    // This gradient is derived from backgroundGradient, so this line must stay after that
    // assignment.
    d.backgroundGradientTranslucent = d.backgroundGradient.withAlpha(0xCC);
    // Unlike the other diagonals, this one passes its stops explicitly.
    d.cardGradient = diagonal({0x14FFFFFF, 0x08FFFFFF}, {0, 1});
    d.greyGradient = diagonal({0xFFB0B0B0, 0xFFB0B0B0});
    d.iconBorderGradient = diagonal({0x1FFFFFFF, 0x05FFFFFF});
    d.spareGradient1 = diagonal({0xFF41BFE5, 0xFF4692EF});
    d.iconFillGradient = diagonal({0x1AFFFFFF, 0x06FFFFFF});
    d.spareGradient2 = diagonal({0xFF41D09C, 0xFF21B9C2});
    // The message card sits over the page's text, so it is nearly opaque: a lighter navy than the
    // page, brightest at the top left like the frosted panels.
    d.snackGradient = diagonal({0xF2203B5E, 0xF20D2140});
    d.spareGradient3 = diagonal({0xFFF1635D, 0xFFFFC107});
    return d;
}

// Returns a new set without changing either input. t = 0 reproduces this set, t = 1 gives o, and
// every field blends with the same t. A field added to the class must also be added here, or it
// stays default-constructed in every blended result.
CustomDesigns CustomDesigns::lerp(const CustomDesigns& o, double t) const
{
    const auto c = [t](const QColor& a, const QColor& b) { return ColorsSet::lerpColor(a, b, t); };
    const auto g = [t](const LinearGradient& a, const LinearGradient& b) { return LinearGradient::lerp(a, b, t); };
    CustomDesigns d;
    d.negativeLight = c(negativeLight, o.negativeLight);
    d.positiveBackground = c(positiveBackground, o.positiveBackground);
    d.positiveLight = c(positiveLight, o.positiveLight);
    d.greyLight = c(greyLight, o.greyLight);
    d.offWhite = c(offWhite, o.offWhite);
    d.negativeAccent = c(negativeAccent, o.negativeAccent);
    d.negative = c(negative, o.negative);
    d.blue = c(blue, o.blue);
    d.blueAlt = c(blueAlt, o.blueAlt);
    d.link = c(link, o.link);
    d.coral = c(coral, o.coral);
    d.mint = c(mint, o.mint);
    d.glow = c(glow, o.glow);
    d.amber = c(amber, o.amber);
    d.teal = c(teal, o.teal);
    d.textPrimary = c(textPrimary, o.textPrimary);
    d.slate = c(slate, o.slate);
    d.navy = c(navy, o.navy);
    d.black = c(black, o.black);
    d.neutrals = ColorsSet::lerp(neutrals, o.neutrals, t);
    d.brand = ColorsSet::lerp(brand, o.brand, t);
    d.brandGradient = g(brandGradient, o.brandGradient);
    d.backgroundGradient = g(backgroundGradient, o.backgroundGradient);
    d.backgroundGradientTranslucent = g(backgroundGradientTranslucent, o.backgroundGradientTranslucent);
    d.cardGradient = g(cardGradient, o.cardGradient);
    d.greyGradient = g(greyGradient, o.greyGradient);
    d.iconBorderGradient = g(iconBorderGradient, o.iconBorderGradient);
    d.spareGradient1 = g(spareGradient1, o.spareGradient1);
    d.iconFillGradient = g(iconFillGradient, o.iconFillGradient);
    d.spareGradient2 = g(spareGradient2, o.spareGradient2);
    d.snackGradient = g(snackGradient, o.snackGradient);
    d.spareGradient3 = g(spareGradient3, o.spareGradient3);
    return d;
}

// Only a variant holding exactly a CustomDesigns is blended. Any other content, including an empty
// variant, returns this set unchanged.
CustomDesigns CustomDesigns::lerp(const QVariant& other, double t) const
{
    if (!other.canConvert<CustomDesigns>() || other.metaType() != QMetaType::fromType<CustomDesigns>()) return *this;
    return lerp(other.value<CustomDesigns>(), t);
}

} // namespace lumora
