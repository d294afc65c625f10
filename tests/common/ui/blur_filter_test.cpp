/*
 * Renders small QML scenes in a test QuickView and measures grey levels in the grabbed image. The
 * BlurFilter tests check that a BackdropBlur of black and white stripes shows only inside the
 * filter's rounded box and follows it while a Flickable scrolls. The GradientBox test samples
 * pixels to check that the gradient fills the rounded box over a black background.
 */
#include <gtest/gtest.h>

#include "lumora_test/quick_view.hpp"

namespace {

// Stripes of 4 px black and white: sharp without blur, mid grey where blurred.
const char* stripesWithFilter = R"(
import QtQuick
import Lumora.Common
Item {
    Item {
        id: stripes
        anchors.fill: parent
        Repeater {
            model: 320
            Rectangle { x: index * 4; width: 4; height: parent.height; color: index % 2 ? "white" : "black" }
        }
    }
    BackdropBlur { id: frost; source: stripes; sigma: 4 }
    Flickable {
        id: scroller
        objectName: "scroller"
        anchors.fill: parent
        contentHeight: 2000
        BlurFilter {
            objectName: "filter"
            x: 200; y: 100; width: 400; height: 200
            filter: frost
            borderRadius: 32
        }
    }
}
)";

// Returns the brightest minus the darkest grey on row y for columns x0 up to but not including x1.
// Sharp stripes give about 255 and a blurred area gives a small value.
int spread(const QImage& image, int y, int x0, int x1)
{
    int lo = 255, hi = 0;
    for (int x = x0; x < x1; ++x) {
        const int g = qGray(image.pixel(x, y));
        lo = std::min(lo, g);
        hi = std::max(hi, g);
    }
    return hi - lo;
}

TEST(BlurFilter, BlursOnlyWhatLiesBehindItWithinItsRoundedBox)
{
    lumora_test::QuickView view;
    ASSERT_TRUE(view.load(stripesWithFilter));
    const QImage image = view.grab();
    // The filter covers x 200 to 600 and y 100 to 300. Row 50 lies above it, and columns 240 to
    // 560 keep 40 px away from its side edges.
    EXPECT_GT(spread(image, 50, 220, 580), 200) << "outside the filter the stripes stay sharp";
    EXPECT_LT(spread(image, 200, 240, 560), 40) << "inside the filter the stripes are blurred";
    // The corner lies outside the radius 32 curve: sharp stripes show there.
    EXPECT_GT(spread(image, 101, 200, 206), 200);
}

TEST(BlurFilter, FollowsItsItemWhileItScrolls)
{
    lumora_test::QuickView view;
    ASSERT_TRUE(view.load(stripesWithFilter));
    // With contentY 60 the filter shows at y 40 to 240, so row 140 falls inside it and row 260
    // falls outside.
    view.find("scroller")->setProperty("contentY", 60);
    const QImage image = view.grab();
    EXPECT_LT(spread(image, 140, 240, 560), 40) << "the blurred part moved with the filter";
    EXPECT_GT(spread(image, 260, 240, 560), 200) << "where the filter was, the stripes are sharp again";
}

} // namespace

namespace {

TEST(GradientBox, FillsItsRoundedBoxWithTheGradientOverWhatLiesBehind)
{
    lumora_test::QuickView view;
    ASSERT_TRUE(view.load(R"(
import QtQuick
import Lumora.Common
Rectangle {
    color: "black"
    GradientBox {
        x: 100; y: 100; width: 400; height: 100
        radius: 24
        gradient: Theme.designs.cardGradient
    }
    GradientBox {
        x: 100; y: 300; width: 400; height: 100
        gradient: Theme.designs.backgroundGradient
    }
}
)"));
    const QImage image = view.grab();
    // 0x14 white at the top left, 0x08 at the bottom right, over black.
    EXPECT_NEAR(qGray(image.pixel(108, 112)), 0x14, 3);
    EXPECT_NEAR(qGray(image.pixel(492, 192)), 0x08, 3);
    // (101,101) is inside the box's rectangle but outside its radius-24 corner curve.
    EXPECT_EQ(qGray(image.pixel(101, 101)), 0) << "the corner is rounded";
    // An opaque gradient from top to bottom.
    EXPECT_EQ(image.pixelColor(300, 300), QColor(0x04, 0x15, 0x2A));
    // The second box has no radius and spans rows 300 to 399, so these two rows sample the top and
    // bottom of its vertical gradient.
    EXPECT_EQ(image.pixelColor(300, 399), QColor(0x05, 0x2B, 0x59));
}

} // namespace
