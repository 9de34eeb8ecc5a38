#include "canvas/paint/glow_sprite.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_filters.h"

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

}  // namespace
}  // namespace orvelle
