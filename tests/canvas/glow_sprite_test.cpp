#include "canvas/paint/glow_sprite.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_filters.h"
#include "canvas/paint/reduced_glow_layer.h"

namespace orvelle {
namespace {

TEST(GlowSprite, StackedCopiesAreOneCompositeWithoutSteps) {
    // Six copies of alpha a make 1 − (1 − a)^6; one blurred field turned into that directly fades
    // by at most a level or two a pixel, where six 8-bit composites would jump by six.
    const GlowSprite once =
        makeGlowSprite(QRectF(-2.0, -60.0, 4.0, 120.0), 30.0, 0xFF40C0FFu, 6, QRect(-400, -400, 800, 800),
                       [](QPainter& painter) { painter.fillRect(QRectF(-2.0, -60.0, 4.0, 120.0), Qt::black); });
    ASSERT_FALSE(once.image.isNull());
    const int y = -once.origin.y();
    int previous = qAlpha(once.image.pixel(-once.origin.x(), y));
    EXPECT_GT(previous, 40);
    for (int x = -once.origin.x() + 1; x < once.image.width(); ++x) {
        const int alpha = qAlpha(once.image.pixel(x, y));
        EXPECT_LE(alpha, previous) << x;
        EXPECT_LE(previous - alpha, 3) << x;
        previous = alpha;
    }
    // Only what can be seen is made.
    const GlowSprite cut =
        makeGlowSprite(QRectF(-2.0, -60.0, 4.0, 120.0), 30.0, 0xFF40C0FFu, 6, QRect(0, 0, 50, 50),
                       [](QPainter& painter) { painter.fillRect(QRectF(-2.0, -60.0, 4.0, 120.0), Qt::black); });
    EXPECT_EQ(QRect(cut.origin, cut.image.size()), QRect(0, 0, 50, 50));
}

// The glows of `shapes` drawn through a ReducedGlowLayer onto a transparent 400 × 300 frame.
QImage reducedGlowFrame(const std::vector<std::pair<QRectF, double>>& shapes, double opacity) {
    QImage frame = makeCanvasImage(400, 300);
    QPainter painter(&frame);
    painter.translate(17.0, -9.0);  // the layer draws in device pixels whatever the transform
    ReducedGlowLayer layer(frame.rect(), QRectF(-200, -200, 800, 700));
    for (const auto& [shape, sigma] : shapes) {
        layer.add(shape, sigma, 0xC040C0FFu, 4, opacity,
                  [&shape](QPainter& coverage) { coverage.fillRect(shape, Qt::black); });
    }
    layer.draw(painter);
    painter.end();
    return frame;
}

// The same glow made whole as a sprite, drawn at `opacity`.
QImage spriteGlowFrame(const QRectF& shape, double sigma, double opacity) {
    QImage frame = makeCanvasImage(400, 300);
    QPainter painter(&frame);
    painter.setOpacity(opacity);
    drawGlowSprite(painter, QPoint(), makeGlowSprite(shape, sigma, 0xC040C0FFu, 4, frame.rect(), [&](QPainter& p) {
                       p.fillRect(shape, Qt::black);
                   }));
    painter.end();
    return frame;
}

int largestChannelDelta(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

TEST(ReducedGlowLayer, OneGlowLooksAsItsSpriteAndSeveralLayOverEachOther) {
    // Sigmas of several reductions (each a power of two, as the sprite's own), shapes off the
    // reduced grid, one reaching past the frame's edge: each made alone matches the sprite of the
    // same glow within the reduced blur's own tolerance, so no grid is misplaced or mis-scaled.
    const std::vector<std::pair<QRectF, double>> shapes = {{QRectF(103.3, 121.7, 37.0, 52.0), 6.5},
                                                           {QRectF(211.0, 95.5, 9.0, 90.0), 13.0},
                                                           {QRectF(-20.0, 40.0, 60.0, 30.0), 25.0},
                                                           {QRectF(300.2, 200.9, 30.0, 30.0), 50.0}};
    for (const auto& [shape, sigma] : shapes) {
        EXPECT_LE(largestChannelDelta(reducedGlowFrame({{shape, sigma}}, 0.8), spriteGlowFrame(shape, sigma, 0.8)), 3)
            << sigma;
    }
    // Together: each laid over the others (with grids of different reductions merged).
    QImage expected = makeCanvasImage(400, 300);
    {
        QPainter painter(&expected);
        for (const auto& [shape, sigma] : shapes) {
            painter.drawImage(0, 0, spriteGlowFrame(shape, sigma, 0.8));
        }
    }
    EXPECT_LE(largestChannelDelta(reducedGlowFrame(shapes, 0.8), expected), 4);
    // A glow narrow enough to be made at full size is left to the caller.
    EXPECT_FALSE(ReducedGlowLayer::takes(5.0));
    EXPECT_EQ(largestChannelDelta(reducedGlowFrame({{QRectF(100, 100, 20, 20), 5.0}}, 1.0), makeCanvasImage(400, 300)),
              0);
}

}  // namespace
}  // namespace orvelle
