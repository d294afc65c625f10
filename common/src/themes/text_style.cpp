/*
 * Builds a QFont from the style, rounding the size to whole pixels (13.6 gives 14) and keeping the
 * font's spacing when unset.
 */
#include "themes/text_style.hpp"

namespace lumora {

QFont TextStyle::font(int weightOverride) const
{
    QFont f(family);
    f.setPixelSize(qRound(size));
    f.setWeight(QFont::Weight(weightOverride > 0 ? weightOverride : weight));
    f.setStyle(QFont::StyleNormal);
    if (!qIsNaN(letterSpacing)) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

} // namespace lumora
