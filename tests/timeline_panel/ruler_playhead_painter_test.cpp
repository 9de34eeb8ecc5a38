#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "timeline_panel/paint/playhead_painter.h"
#include "timeline_panel/paint/ruler_painter.h"
#include "timeline_panel/paint/timeline_panel_colors.h"

namespace orvelle {
namespace {

TEST(RulerPainter, StepIsTheFirstAtLeastSixtyPixelsWide) {
    struct Case {
        double pxPerMs;
        double stepMs;
    };
    for (const Case& c : {Case{0.04, 2000}, Case{0.1, 1000}, Case{0.06, 1000}, Case{0.0004, 120000},
                          Case{0.0005, 120000}, Case{0.002, 30000}, Case{2.0, 1000}}) {
        EXPECT_EQ(RulerPainter::tickStepMs(c.pxPerMs), c.stepMs) << c.pxPerMs;
    }
}

TEST(RulerPainter, TicksRunToTheEndIncludedWithMinuteLabels) {
    const RulerPainter ruler(0.1, 61499.0);
    const auto ticks = ruler.tickTimesMs();
    ASSERT_EQ(ticks.size(), 62u);
    EXPECT_EQ(ticks.back(), 61000.0);
    EXPECT_EQ(RulerPainter::tickLabel(ticks.back()), "1:01");

    const RulerPainter empty(0.04, 0.0);
    ASSERT_EQ(empty.tickTimesMs(), std::vector<double>{0.0});
    EXPECT_EQ(RulerPainter::tickLabel(0.0), "0:00");

    EXPECT_EQ(RulerPainter::tickLabel(90000.0), "1:30");
    EXPECT_EQ(RulerPainter::tickLabel(4500000.0), "75:00");
    EXPECT_EQ(RulerPainter::tickLabel(59600.0), "1:00");
}

// Ticks are slate lines in the strip's bottom 6 px; nothing is painted past the timeline end.
TEST(RulerPainter, PaintsTicksOnlyUpToTheEnd) {
    QImage image(800, 22, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        RulerPainter(0.1, 3000.0).paint(painter, QRectF(0, 0, 800, 22), 22);
    }
    const QRgb tick = timeline_colors::kRulerTick;
    for (double ms : {0.0, 1000.0, 2000.0, 3000.0}) {
        const int x = static_cast<int>(ms * 0.1 + 116.0);
        EXPECT_EQ(image.pixel(x, 20), tick) << ms;
        EXPECT_EQ(image.pixel(x, 10), qRgb(0, 0, 0)) << ms;
    }
    EXPECT_EQ(image.pixel(516, 20), qRgb(0, 0, 0));
    // The labels are drawn: some grey ink right of the first tick.
    bool ink = false;
    for (int x = 118; x < 140 && !ink; ++x) {
        for (int y = 2; y < 14 && !ink; ++y) ink = image.pixel(x, y) != qRgb(0, 0, 0);
    }
    EXPECT_TRUE(ink);
}

TEST(PlayheadPainter, LineAndHeadStayInsideTheirStrip) {
    QImage image(400, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    const PlayheadPainter playhead(0.04);
    {
        QPainter painter(&image);
        playhead.paint(painter, 2500.0, 120.0);
    }
    const int x = 216;  // 2500 × 0.04 + 116
    EXPECT_EQ(image.pixel(x, 100), timeline_colors::kPlayhead);
    EXPECT_EQ(image.pixel(x - 5, 0), timeline_colors::kPlayhead);  // the head's top edge
    EXPECT_EQ(image.pixel(x - 5, 8), qRgb(0, 0, 0));               // narrower further down
    EXPECT_EQ(image.pixel(x + 2, 100), qRgb(0, 0, 0));

    const QRect strip = playhead.paintedStrip(2500.0, 120.0).toAlignedRect();
    for (int y = 0; y < image.height(); ++y) {
        for (int px = 0; px < image.width(); ++px) {
            if (!strip.contains(px, y)) {
                ASSERT_EQ(image.pixel(px, y), qRgb(0, 0, 0)) << px << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace orvelle
