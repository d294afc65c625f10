/*
 * Tests theme parsing, the theme data built for each ThemeType, and blending with lerp. Only the
 * exact label "dark" gives the dark theme, and both themes share designs and text styles but
 * differ in colour scheme. CustomDesigns::lerp returns either end at 0 and 1 and ignores a variant
 * of any other type. LinearGradient::lerp blends two gradients over the union of their stop
 * positions.
 */
#include <gtest/gtest.h>

#include "themes/custom_designs.hpp"
#include "themes/theme_type.hpp"

namespace lumora {
namespace {

TEST(ThemeType, FromStringKnowsOnlyTheExactLabels)
{
    // Any other case, surrounding space, an unknown word or empty text falls back to light.
    const std::pair<const char*, ThemeType> cases[] = {{"dark", ThemeType::dark},  {"light", ThemeType::light},
                                                       {"Dark", ThemeType::light}, {"", ThemeType::light},
                                                       {"blue", ThemeType::light}, {" dark", ThemeType::light}};
    for (const auto& [label, expected] : cases) EXPECT_EQ(ThemeTypes::fromString(label), expected) << label;
    EXPECT_EQ(ThemeTypes::label(ThemeType::dark), "dark");
}

TEST(ThemeType, BothThemesCarryTheSameDesignsAndDifferInTheirScheme)
{
    const auto light = ThemeTypes::themeData(ThemeType::light, QStringLiteral("PlusJakartaSans"));
    const auto dark = ThemeTypes::themeData(ThemeType::dark, QStringLiteral("PlusJakartaSans"));
    EXPECT_EQ(light.designs, dark.designs);
    EXPECT_EQ(light.textTheme, dark.textTheme);
    EXPECT_EQ(dark.colorScheme.background, QColor::fromRgba(0xFF121212));
    EXPECT_EQ(light.colorScheme.error, QColor::fromRgba(0xFFB00020));
    EXPECT_EQ(light.textTheme.displaySmall.size, 48);
    EXPECT_EQ(light.textTheme.titleMedium.weight, 600);
    EXPECT_EQ(light.textTheme.titleMedium.family, "PlusJakartaSans");
    // Without a family argument the text styles carry an empty font family.
    EXPECT_EQ(ThemeTypes::themeData(ThemeType::dark).textTheme.bodySmall.family, QString());
}

// Standard designs with the link colour, one neutral tone and the card gradient replaced, so a
// blend has members that actually move.
CustomDesigns shifted()
{
    CustomDesigns other = CustomDesigns::standard();
    other.link = QColor::fromRgba(0xFF000000);
    other.neutrals.tone1 = QColor::fromRgba(0x80102030);
    other.cardGradient = LinearGradient(LinearGradient::topLeft, LinearGradient::bottomRight,
                                        {QColor::fromRgba(0xFF000000), QColor::fromRgba(0xFFFFFFFF)});
    return other;
}

TEST(CustomDesigns, LerpGivesThisAtZeroAndTheOtherAtOne)
{
    const auto mine = CustomDesigns::standard();
    const auto other = shifted();
    EXPECT_EQ(mine.lerp(other, 0), mine);
    EXPECT_EQ(mine.lerp(other, 1), other);
    const auto half = mine.lerp(other, 0.5);
    EXPECT_EQ(half.link, QColor::fromRgba(0xFF4A607C));
    EXPECT_EQ(half.neutrals.tone1, ColorsSet::lerpColor(mine.neutrals.tone1, other.neutrals.tone1, 0.5));
    // Colour 0 of the replaced card gradient is black, hence the blend against Qt::black.
    EXPECT_EQ(half.cardGradient.colorAt(0), ColorsSet::lerpColor(mine.cardGradient.colorAt(0), QColor(Qt::black), 0.5));
}

TEST(CustomDesigns, LerpWithAnotherKindOfExtensionKeepsThis)
{
    const auto mine = CustomDesigns::standard();
    // Neither a variant holding a colour nor an empty variant changes anything. A variant holding
    // CustomDesigns blends as usual.
    EXPECT_EQ(mine.lerp(QVariant::fromValue(QColor(Qt::red)), 0.7), mine);
    EXPECT_EQ(mine.lerp(QVariant(), 0.7), mine);
    EXPECT_EQ(mine.lerp(QVariant::fromValue(shifted()), 1), shifted());
}

TEST(LinearGradient, LerpBlendsAtTheUnionOfBothStopSets)
{
    const LinearGradient a(LinearGradient::topCenter, LinearGradient::bottomCenter,
                           {QColor(0, 0, 0), QColor(200, 200, 200)}, {0, 1});
    const LinearGradient b(LinearGradient::topLeft, LinearGradient::bottomRight,
                           {QColor(100, 0, 0), QColor(100, 0, 0), QColor(0, 0, 100)}, {0, 0.5, 1});
    // The union of {0, 1} and {0, 0.5, 1} is {0, 0.5, 1}. At stop 0.5, a is sampled between its
    // ends as (100,100,100) and b has (100,0,0), so the halfway blend is (100,50,50). Begin moves
    // halfway from topCenter to topLeft, giving x 0.25.
    const auto mid = LinearGradient::lerp(a, b, 0.5);
    EXPECT_EQ(mid.stops, (QList<qreal>{0, 0.5, 1}));
    EXPECT_EQ(mid.colors[1], QColor(100, 50, 50));
    EXPECT_EQ(mid.begin, QPointF(0.25, 0));
}

} // namespace
} // namespace lumora
