#include <functional>
#include <vector>

#include <QPainter>
#include <QString>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "painters/paint/snow_paint_helpers.h"
#include "support/golden_image.h"

namespace orvelle {
namespace {

constexpr int kSide = 96;
constexpr int kFine = 8;

// One picture drawn by a step, either straight (where the canvas's own coverage fill and one-channel
// blur take it) or under a clip of the whole picture, which changes nothing Qt draws but sends every
// shape through Qt's stroker, fills and blurred layers. `fine` draws it that many times larger.
QImage drawnBy(const std::function<void(Canvas&)>& draw, bool throughQt, int fine = 1) {
    QImage image = makeCanvasImage(kSide * fine, kSide * fine);
    {
        QPainter qp(&image);
        qp.fillRect(image.rect(), QColor(40, 60, 80));
        qp.setRenderHint(QPainter::Antialiasing);
        if (throughQt) {
            qp.setClipRect(image.rect());
        }
        qp.scale(fine, fine);
        Canvas canvas(qp);
        draw(canvas);
    }
    return image;
}

// The shape as it truly covers each pixel: Qt's picture drawn eight times larger (its curves cut into
// lines far finer than a pixel of the small picture) and each 8 × 8 block averaged.
QImage truthOf(const std::function<void(Canvas&)>& draw) {
    const QImage fine = drawnBy(draw, true, kFine);
    QImage image = makeCanvasImage(kSide, kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            int sums[4] = {0, 0, 0, 0};
            for (int v = 0; v < kFine; ++v) {
                const uchar* row = fine.constScanLine(y * kFine + v) + static_cast<qsizetype>(x) * kFine * 4;
                for (int u = 0; u < kFine * 4; ++u) {
                    sums[u % 4] += row[u];
                }
            }
            uchar* out = image.scanLine(y) + static_cast<qsizetype>(x) * 4;
            for (int c = 0; c < 4; ++c) {
                out[c] = static_cast<uchar>((sums[c] + kFine * kFine / 2) / (kFine * kFine));
            }
        }
    }
    return image;
}

struct Shape {
    const char* name;
    std::function<void(Canvas&)> draw;
};

// Round lines at every slant, thin to wide, down to a dot; discs and rings; under a scale and a turn.
// Straight into the picture, each edge pixel is covered by its share of the shape with its curves cut
// into lines within a twentieth of a pixel, where Qt's stroker and fill cut small round ends and
// circles into a few lines: on the whole never further from the true shape (Qt's picture eight
// times larger, averaged down) than Qt's own, and no edge pixel more than a tenth of its ink (24
// levels) from either.
TEST(SnowPaintHelpers, SharpShapesDrawnStraightCoverTheirTrueShare) {
    const std::vector<Shape> shapes = {
        {"flat line", [](Canvas& c) { drawRoundLine(c.painter(), {10.3, 40.6}, {80.2, 40.6}, 3.1, 0xE0FFFFFFu); }},
        {"steep line", [](Canvas& c) { drawRoundLine(c.painter(), {47.5, 8.2}, {49.1, 88.7}, 1.2, 0xFF5EB8E0u); }},
        {"slanted thin line",
         [](Canvas& c) { drawRoundLine(c.painter(), {12.0, 80.0}, {70.4, 20.9}, 1.25, 0x99FFD040u); }},
        {"wide short line", [](Canvas& c) { drawRoundLine(c.painter(), {30.0, 50.0}, {38.0, 44.0}, 9.5, 0x80000000u); }},
        {"dot", [](Canvas& c) { drawRoundLine(c.painter(), {48.2, 48.7}, {48.2, 48.7}, 6.0, 0xFFE8F4FAu); }},
        {"faint line", [](Canvas& c) { drawRoundLine(c.painter(), {5.0, 5.0}, {90.0, 60.0}, 2.0, 0x0DBFF7FFu); }},
        {"disc", [](Canvas& c) { drawCircle(c, {48.4, 47.9}, 17.3, 0xC067E8F9u); }},
        {"small disc", [](Canvas& c) { drawCircle(c, {20.5, 70.2}, 1.4, 0xFFFFFFFFu); }},
        {"ring", [](Canvas& c) { drawRing(c, {48.0, 48.0}, 16.8, 2.4, 0xBDF59E0Bu); }},
        {"scaled and turned",
         [](Canvas& c) {
             c.painter().translate(48, 48);
             c.painter().rotate(23.0);
             c.painter().scale(1.7, 1.7);
             drawRoundLine(c.painter(), {-20.0, 3.0}, {18.0, -4.0}, 2.2, 0xFFFFFFFFu);
             drawCircle(c, {0.0, 12.0}, 4.0, 0xA0FF9A3Du);
             drawRing(c, {0.0, 0.0}, 9.0, 1.1, 0xFF0B1220u);
         }},
    };
    const QImage empty = drawnBy([](Canvas&) {}, false);
    for (const Shape& shape : shapes) {
        const QImage straight = drawnBy(shape.draw, false);
        const QImage qt = drawnBy(shape.draw, true);
        const QImage truth = truthOf(shape.draw);
        ASSERT_NE(straight, empty) << shape.name;
        const testing::ImageDifference fromTruth = testing::compareImages(straight, truth, 2);
        const testing::ImageDifference qtFromTruth = testing::compareImages(qt, truth, 2);
        const testing::ImageDifference fromQt = testing::compareImages(straight, qt, 2);
        EXPECT_LE(fromTruth.meanChannelDelta, qtFromTruth.meanChannelDelta + 0.005) << shape.name;
        EXPECT_LE(fromTruth.largestChannelDelta, 24) << shape.name;
        EXPECT_LE(fromQt.largestChannelDelta, 24) << shape.name;
    }
}

// Blurred shapes of one colour, blurred as their coverage in one channel: within a level or two of
// the same shapes through Qt's blurred layer (rounded once at the end instead of after each pass).
TEST(SnowPaintHelpers, BlurredShapesOfOneColourMatchTheirBlurredLayer) {
    const std::vector<Shape> shapes = {
        {"blurred disc", [](Canvas& c) { drawCircle(c, {48.0, 48.0}, 14.0, 0x8CFFFFFFu, 5.9); }},
        {"narrowly blurred disc", [](Canvas& c) { drawCircle(c, {48.0, 48.0}, 10.0, 0xFF67E8F9u, 1.3); }},
        {"blurred ring", [](Canvas& c) { drawRing(c, {48.0, 48.0}, 20.0, 2.4, 0x66E6FFFBu, 3.3); }},
        {"blurred line",
         [](Canvas& c) { drawBlurredRoundLine(c, {48.0, 10.0}, {48.0, 70.0}, 20.0, 0x5267E8F9u, 4.1); }},
        {"several blurred discs of one colour",
         [](Canvas& c) {
             drawBlurredInOneColour(c, QRectF(20, 20, 60, 60), 4.7, 0xFFFFD040u, [](QPainter& layer) {
                 layer.setPen(Qt::NoPen);
                 layer.setBrush(QColor(255, 208, 64, 70));
                 layer.drawEllipse(QPointF(35, 40), 9.0, 9.0);
                 layer.setBrush(QColor(255, 208, 64, 30));
                 layer.drawEllipse(QPointF(45, 48), 12.0, 12.0);
             });
         }},
    };
    const QImage empty = drawnBy([](Canvas&) {}, false);
    for (const Shape& shape : shapes) {
        const QImage straight = drawnBy(shape.draw, false);
        ASSERT_NE(straight, empty) << shape.name;
        const testing::ImageDifference fromQt = testing::compareImages(straight, drawnBy(shape.draw, true), 2);
        EXPECT_LE(fromQt.largestChannelDelta, 3) << shape.name;
        EXPECT_LT(fromQt.meanChannelDelta, 0.1) << shape.name;
    }
}

}  // namespace
}  // namespace orvelle
