#include <cmath>
#include <string>

#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "painters/paint/turned_sprite_cache.h"
#include "support/golden_image.h"

namespace orvelle {
namespace {

// A soft glow about a rounded outline, as the tilting vehicles glow.
void glowAbout(Canvas& canvas, double size) {
    QPainterPath outline;
    outline.addRoundedRect(QRectF(-0.43 * size, -0.19 * size, 0.86 * size, 0.28 * size), 0.08 * size, 0.08 * size);
    canvas.drawBlurred(outline.boundingRect().adjusted(-0.05 * size, -0.05 * size, 0.05 * size, 0.05 * size),
                       0.04 * size, [&](QPainter& layer) {
                           layer.strokePath(outline, QPen(QColor(0, 229, 255, 77), 0.06 * size));
                       });
}

const QRectF kGlowReach(-60.0, -45.0, 120.0, 80.0);

QImage drawn(double scale, const QPointF& at, double degrees, bool clipped, TurnedSpriteCache* sprites,
             int* made = nullptr) {
    QImage image = makeCanvasImage(static_cast<int>(260 * scale), static_cast<int>(200 * scale));
    QPainter qp(&image);
    qp.setRenderHint(QPainter::Antialiasing);
    qp.fillRect(image.rect(), QColor(20, 24, 36));
    qp.scale(scale, scale);
    if (clipped) {
        qp.setClipRect(QRectF(0, 0, 200, 200));
    }
    qp.translate(at);
    qp.rotate(degrees);
    Canvas canvas(qp);
    const auto draw = [&](Canvas& target) {
        if (made != nullptr) {
            ++*made;
        }
        glowAbout(target, 100.0);
    };
    if (sprites == nullptr || !sprites->drawTurned(canvas, kGlowReach, "glow", draw)) {
        draw(canvas);
    }
    qp.end();
    return image;
}

// The kept upright glow, turned and laid down, against the glow drawn and blurred under the
// rotation: bilinear sampling of a blur this wide moves no channel by more than 3 of 255, at any
// angle, scale or sub-pixel place, through our own blend or (under a clip) Qt's.
TEST(TurnedSpriteCache, TurnedSpriteMatchesTheGlowDrawnInPlace) {
    struct Case {
        double scale;
        QPointF at;
        double degrees;
        bool clipped;
    };
    const Case cases[] = {
        {1.0, {130.0, 100.0}, 0.0, false},    {1.0, {130.25, 99.5}, 17.5, false}, {1.0, {129.7, 100.4}, -24.0, false},
        {1.0, {130.0, 100.0}, 90.0, false},   {1.0, {131.1, 98.8}, 163.0, false}, {2.0, {130.5, 100.25}, -12.5, false},
        {1.5, {130.3, 100.7}, 41.0, false},   {1.0, {130.25, 99.5}, 17.5, true},
    };
    for (const Case& c : cases) {
        TurnedSpriteCache sprites(4);
        const QString name = QStringLiteral("turned_glow_%1_%2").arg(c.scale).arg(c.degrees);
        EXPECT_TRUE(testing::imagesMatch(drawn(c.scale, c.at, c.degrees, c.clipped, &sprites),
                                         drawn(c.scale, c.at, c.degrees, c.clipped, nullptr), 3, 0.0, name))
            << name.toStdString();
    }
}

// A glow is drawn once per device scale and key, whatever the angle and place; another scale or
// key draws its own.
TEST(TurnedSpriteCache, DrawsOncePerKeyAndScale) {
    TurnedSpriteCache sprites(4);
    int made = 0;
    for (const double degrees : {0.0, 12.0, -40.0}) {
        drawn(1.0, QPointF(130.0 + degrees / 10.0, 100.0), degrees, false, &sprites, &made);
    }
    EXPECT_EQ(made, 1);
    drawn(2.0, QPointF(130.0, 100.0), 5.0, false, &sprites, &made);
    EXPECT_EQ(made, 2);
    drawn(1.0, QPointF(130.0, 100.0), 5.0, false, &sprites, &made);
    EXPECT_EQ(made, 2);
}

// A mirrored painter gets no sprite (the kept image is upright, never flipped): the caller draws.
TEST(TurnedSpriteCache, LeavesAMirroredPainterToTheCaller) {
    TurnedSpriteCache sprites(4);
    QImage image = makeCanvasImage(100, 100);
    QPainter qp(&image);
    qp.scale(-1.0, 1.0);
    Canvas canvas(qp);
    int made = 0;
    EXPECT_FALSE(sprites.drawTurned(canvas, kGlowReach, "glow", [&](Canvas&) { ++made; }));
    EXPECT_EQ(made, 0);
}

}  // namespace
}  // namespace orvelle
