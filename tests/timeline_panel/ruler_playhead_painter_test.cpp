#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "support/region_colours.h"
#include "timeline_panel/model/timeline_layout.h"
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

// The rows of the strip that labels write in: above the ticks.
constexpr int kRulerHeight = 22;
constexpr int kLabelRows = kRulerHeight - static_cast<int>(RulerPainter::kTickHeightPx);

QImage paintedRuler(double pxPerMs, double endMs, int width) {
    QImage image(width, kRulerHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    RulerPainter(pxPerMs, endMs).paint(painter, QRectF(0, 0, width, kRulerHeight), kRulerHeight);
    return image;
}

// A tick's label on its own, as the ruler should draw it: 9 px grey text whose top-left corner
// stands 2 px right of the tick and 2 px below the strip's top.
QImage labelAlone(double tickX, double timeMs, int width) {
    QImage image(width, kRulerHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(RulerPainter::kLabelPixelSize);
    painter.setFont(font);
    painter.setPen(QColor(timeline_colors::kRulerLabel));
    painter.drawText(QPointF(tickX + 2.0, 2.0 + QFontMetricsF(font).ascent()), RulerPainter::tickLabel(timeMs));
    return image;
}

// The columns holding ink in the label rows; empty when none does.
std::optional<std::pair<int, int>> inkColumns(const QImage& image) {
    const QRect ink = testing::boundsWhere(image, QRect(0, 0, image.width(), kLabelRows),
                                           [](const QColor& colour) { return colour.rgb() != qRgb(0, 0, 0); });
    if (ink.isEmpty()) return std::nullopt;
    return std::pair{ink.left(), ink.right()};
}

// Whatever the zoom, each label is the text of a tick standing at that tick, exactly as it looks
// alone, with clear room before the next one; where they fit, as on a short edit or an hour's edit
// with its ticks 40 px apart, every tick has one. Zoomed out to the whole of an hour's edit, the
// labels of every tick would pile into one smear.
TEST(RulerPainter, LabelsStandAtTheirTicksClearOfEachOther) {
    struct Case {
        const char* name;
        double pxPerMs;
        double endMs;
        double stepMs;
        bool everyTickLabelled;
    };
    constexpr double kHourMs = 3'600'000.0;
    for (const Case& c : {
             Case{"ten seconds", 0.04, 10000.0, 2000.0, true},
             Case{"a minute", 0.1, 61499.0, 1000.0, true},
             Case{"an hour, ticks 40 px apart", 40.0 / 120000.0, kHourMs, 120000.0, true},
             Case{"an hour, ticks 12 px apart", 12.0 / 120000.0, kHourMs, 120000.0, false},
             Case{"an hour at the least zoom", minimumTimelineZoom(1300.0, kHourMs), kHourMs, 120000.0, false},
             Case{"twenty hours at the least zoom", minimumTimelineZoom(1300.0, 20 * kHourMs), 20 * kHourMs, 120000.0,
                  false},
         }) {
        SCOPED_TRACE(c.name);
        const int width = static_cast<int>(std::ceil(c.endMs * c.pxPerMs)) + 116 + 80;
        const QImage ruler = paintedRuler(c.pxPerMs, c.endMs, width);

        // The ticks, and the ink of the labels drawn at them, left to right.
        std::vector<std::pair<int, int>> labels;
        int ticks = 0;
        for (double t = 0.0; t <= c.endMs; t += c.stepMs, ++ticks) {
            const double x = t * c.pxPerMs + 116.0;
            const int column = static_cast<int>(std::floor(x));
            ASSERT_TRUE(ruler.pixel(column, kRulerHeight - 1) == timeline_colors::kRulerTick ||
                        ruler.pixel(column - 1, kRulerHeight - 1) == timeline_colors::kRulerTick)
                << "no tick at " << t;
            const QImage alone = labelAlone(x, t, width);
            const auto ink = inkColumns(alone);
            ASSERT_TRUE(ink) << t;
            bool same = true;
            for (int px = ink->first; px <= ink->second && same; ++px) {
                for (int y = 0; y < kLabelRows && same; ++y) same = ruler.pixel(px, y) == alone.pixel(px, y);
            }
            if (same) labels.push_back(*ink);
        }
        ASSERT_FALSE(labels.empty());
        EXPECT_EQ(labels.front().first, inkColumns(labelAlone(116.0, 0.0, width))->first) << "no 0:00 at the start";
        if (c.everyTickLabelled) {
            EXPECT_EQ(static_cast<int>(labels.size()), ticks);
        } else {
            EXPECT_GE(labels.size(), 3u) << "too few labels to read the time by";
        }
        for (std::size_t i = 1; i < labels.size(); ++i) {
            EXPECT_GE(labels[i].first - labels[i - 1].second, 4) << "labels " << i - 1 << " and " << i << " touch";
        }
        // No ink outside those labels: nothing half-hidden under another.
        std::size_t next = 0;
        for (int x = 0; x < width; ++x) {
            while (next < labels.size() && labels[next].second < x) ++next;
            if (next < labels.size() && labels[next].first <= x) continue;
            for (int y = 0; y < kLabelRows; ++y) {
                ASSERT_EQ(ruler.pixel(x, y), qRgb(0, 0, 0)) << "stray ink at " << x << "," << y;
            }
        }
    }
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
