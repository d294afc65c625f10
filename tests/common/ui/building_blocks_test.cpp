/*
 * Tests building-block widgets. GradientBoxBorder is tested through its stroke path geometry and
 * by painting onto a QImage. AppSliverBar cross-fades from its expanded header to its collapsed
 * one as the scroll offset grows, and taps must reach only the visible header. The splash screen's
 * logo scale must follow a pulse driven by a progress value. A screenshot of the splash is saved
 * only when a folder is given in the environment.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QTest>

#include "lumora_test/event_loop.hpp"
#include "lumora_test/quick_view.hpp"
#include "themes/custom_designs.hpp"
#include "ui/gradient_box_border.hpp"

namespace lumora {
namespace {

TEST(GradientBoxBorder, StrokesTheRoundedBoxInsetByHalfTheWidth)
{
    GradientBoxBorder border;
    border.setGradient(CustomDesigns::standard().iconBorderGradient);
    border.setBorderWidth(1);
    // A 1 px border claims 1 px on each side of the content.
    EXPECT_EQ(border.dimensions(), QMarginsF(1, 1, 1, 1));
    // The path runs along the box inset by half the border width, so a 1 px stroke centred on it
    // covers exactly the outer pixel ring, 0.5 to 99.5 across and 0.5 to 39.5 down.
    const QPainterPath rounded = border.strokePath(QRectF(0, 0, 100, 40), 12);
    EXPECT_EQ(rounded.boundingRect(), QRectF(QPointF(0.5, 0.5), QPointF(99.5, 39.5)));
    // The point (0.6,0.6) lies within the inset rectangle but outside the radius-12 corner curve.
    EXPECT_FALSE(rounded.contains(QPointF(0.6, 0.6))) << "the corner is rounded";
    // A radius of 0 gives a square-cornered path with the same inset bounds.
    EXPECT_EQ(border.strokePath(QRectF(0, 0, 100, 40), 0).boundingRect(),
              QRectF(QPointF(0.5, 0.5), QPointF(99.5, 39.5)));

    // The gradient spans the whole box: brighter at the top left than at the bottom right.
    QImage image(100, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    border.paintBorder(painter, QRectF(0, 0, 100, 40), 12);
    painter.end();
    EXPECT_GT(qGray(image.pixel(50, 0)), qGray(image.pixel(50, 39)));
    // Only the stroke is painted, so the centre keeps the black fill.
    EXPECT_EQ(qGray(image.pixel(50, 20)), 0) << "nothing inside the box";
}

TEST(AppSliverBar, CrossFadesItsHeaderAndOnlyTheVisibleOneTakesInput)
{
    lumora_test::QuickView view;
    ASSERT_TRUE(view.load(R"(
import QtQuick
import Lumora.Common
AppSliverBar {
    property int expandedTaps: 0
    property int collapsedTaps: 0
    expandedHeight: 240
    collapsedHeight: 130
    expandedContent: Component { AppButton { width: 200; height: 60; onTap: expandedTaps++ } }
    collapsedContent: Component { AppButton { width: 200; height: 60; onTap: collapsedTaps++ } }
    body: Component { Item { height: 3000 } }
}
)"));
    auto* bar = view.root();
    // The offsets in the cases are set on this scrolling item rather than on the bar itself.
    auto* scroller = bar->property("scrollController").value<QQuickItem*>();
    // Both contents sit at the top; a tap goes to the upper one (collapsed) unless it ignores input.
    struct Case {
        qreal contentY, collapse;
        const char* tapped;
    };
    // Collapse equals contentY divided by 110, the gap between expandedHeight 240 and
    // collapsedHeight 130, capped at 1. So 55 gives 0.5 and 400 gives 1. The expanded header still
    // takes taps at 0.1, and the collapsed one takes them from 0.5.
    const Case cases[] = {{0, 0, "expanded"},     {11, 0.1, "expanded"}, {55, 0.5, "collapsed"},
                          {99, 0.9, "collapsed"}, {110, 1, "collapsed"}, {400, 1, "collapsed"}};
    for (const auto& c : cases) {
        scroller->setProperty("contentY", c.contentY);
        // Waits for rendered frames so bindings and layout reflect the new offset before collapse
        // is read and the tap is sent.
        view.waitFrames();
        EXPECT_NEAR(bar->property("collapse").toReal(), c.collapse, 1e-6) << c.contentY;
        const int expandedBefore = bar->property("expandedTaps").toInt();
        const int collapsedBefore = bar->property("collapsedTaps").toInt();
        // (100,30) lies inside both 200 by 60 buttons, so exactly one counter must grow.
        QTest::mouseClick(&view.window(), Qt::LeftButton, {}, QPoint(100, 30));
        const bool expandedTapped = bar->property("expandedTaps").toInt() == expandedBefore + 1;
        const bool collapsedTapped = bar->property("collapsedTaps").toInt() == collapsedBefore + 1;
        EXPECT_EQ(expandedTapped, std::string(c.tapped) == "expanded") << c.contentY;
        EXPECT_EQ(collapsedTapped, std::string(c.tapped) == "collapsed") << c.contentY;
    }
}

TEST(SplashView, PulsesBetweenNinetyAndOneHundredTenPercent)
{
    lumora_test::QuickView view;
    ASSERT_TRUE(view.load("import Lumora.Common\nSplashScreen {}"));
    auto* splash = view.root()->property("view").value<QQuickItem*>();
    auto* logo = view.find("splashLogo");
    ASSERT_TRUE(splash && logo);
    // Stopping the animation lets the test set progress by hand without the animation overwriting
    // it.
    auto* animation = splash->property("animation").value<QObject*>();
    EXPECT_TRUE(animation->property("running").toBool());
    // -1 is the Qt Quick loop count for an animation that repeats without end.
    EXPECT_EQ(animation->property("loops").toInt(), -1) << "without end";
    // Stepped through one sweep by hand: from 90 % to 110 %, never outside.
    animation->setProperty("running", false);
    qreal previous = 0;
    // 101 steps from progress 0 to 1 check that the scale stays within 0.9 to 1.1 and never
    // shrinks within one sweep.
    for (int step = 0; step <= 100; ++step) {
        splash->setProperty("progress", step / 100.0);
        const qreal scale = logo->scale();
        EXPECT_GE(scale, 0.9 - 1e-9);
        EXPECT_LE(scale, 1.1 + 1e-9);
        EXPECT_GE(scale, previous) << "grows through the sweep";
        previous = scale;
    }
    splash->setProperty("progress", 0.0);
    EXPECT_DOUBLE_EQ(logo->scale(), 0.9);
    splash->setProperty("progress", 1.0);
    EXPECT_DOUBLE_EQ(logo->scale(), 1.1);
    // Exactly 1.0 half way through a sweep.
    QVariant half;
    // The scale is taken as 0.9 plus 0.2 times ease(progress), so ease(0.5) must return exactly
    // 0.5 for the midpoint scale to be 1.0.
    QMetaObject::invokeMethod(splash, "ease", Q_RETURN_ARG(QVariant, half), Q_ARG(QVariant, 0.5));
    EXPECT_DOUBLE_EQ(0.9 + 0.2 * half.toDouble(), 1.0);
}

} // namespace
} // namespace lumora

namespace lumora {
namespace {

TEST(SplashScreen, Screenshot)
{
    const QString dir = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR");
    // Skipped unless a folder is given, so ordinary runs write no files.
    if (dir.isEmpty()) GTEST_SKIP() << "no screenshot folder given";
    lumora_test::QuickView view;
    ASSERT_TRUE(view.load("import Lumora.Common\nSplashScreen {}"));
    auto* splash = view.root()->property("view").value<QQuickItem*>();
    // Caught at full size.
    splash->property("animation").value<QObject*>()->setProperty("running", false);
    splash->setProperty("progress", 1.0);
    // mkpath creates the folder together with any missing parents before the image is saved.
    QDir().mkpath(dir);
    EXPECT_TRUE(lumora_test::QuickView::saveScreenshot(view.grab(), dir + "/splash.png"));
}

} // namespace
} // namespace lumora
