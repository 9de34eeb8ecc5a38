#include <cmath>
#include <string>

#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "canvas/paint/packed_pixel_math.h"
#include "core/processor_vectors.h"
#include "painters/paint/turned_sprite_cache.h"
#include "support/golden_image.h"
#include "support/noisy_pixels.h"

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

// Under a clip of one rectangle cutting through the glow at sub-pixel edges, over a clear or a
// filled target, the kept glow is laid by our own blend exactly where Qt's clip lets the glow
// drawn in place through: turned and sampled, or upright at a whole pixel (where the sprite lands
// on the same pixels as the drawing), source-over or added up under CompositionMode_Plus.
TEST(TurnedSpriteCache, KeptGlowCutByTheClipAsTheGlowDrawnInPlace) {
    struct Case {
        const char* name;
        QPointF at;
        double degrees;
        QRectF clip;
        TurnedSpriteCache::Upright upright;
        bool clear;
        QPainter::CompositionMode mode;
    };
    const Case cases[] = {
        {"turned", {130.25, 99.5}, 17.5, {95.3, 70.6, 61.45, 40.5}, TurnedSpriteCache::Upright::exact, false,
         QPainter::CompositionMode_SourceOver},
        {"turned_clear", {129.7, 100.4}, -24.0, {82.5, 88.25, 120.6, 30.3}, TurnedSpriteCache::Upright::exact, true,
         QPainter::CompositionMode_SourceOver},
        {"upright", {130.0, 100.0}, 0.0, {95.3, 70.6, 61.45, 40.5}, TurnedSpriteCache::Upright::nearestPixel, false,
         QPainter::CompositionMode_SourceOver},
        {"upright_clear", {121.0, 97.0}, 0.0, {60.5, 60.5, 90.2, 70.7}, TurnedSpriteCache::Upright::nearestPixel, true,
         QPainter::CompositionMode_SourceOver},
        {"upright_added", {130.0, 100.0}, 0.0, {95.3, 70.6, 61.45, 40.5}, TurnedSpriteCache::Upright::nearestPixel,
         false, QPainter::CompositionMode_Plus},
    };
    for (const Case& c : cases) {
        const auto render = [&](bool kept, int* made) {
            QImage image = makeCanvasImage(260, 200);
            QPainter qp(&image);
            qp.setRenderHint(QPainter::Antialiasing);
            if (!c.clear) {
                qp.fillRect(image.rect(), QColor(20, 24, 36));
            }
            qp.setClipRect(c.clip);
            qp.setCompositionMode(c.mode);
            qp.translate(c.at);
            qp.rotate(c.degrees);
            Canvas canvas(qp);
            TurnedSpriteCache sprites(4);
            const auto draw = [&](Canvas& target) {
                ++*made;
                glowAbout(target, 100.0);
            };
            if (!kept || !sprites.drawTurned(canvas, kGlowReach, "glow", draw, c.upright)) {
                // In place, the glow comes through a layer laid with the painter's own mode.
                draw(canvas);
            }
            qp.end();
            return image;
        };
        int keptMade = 0;
        int inPlaceMade = 0;
        const QImage kept = render(true, &keptMade);
        QImage inPlace = render(false, &inPlaceMade);
        if (c.mode == QPainter::CompositionMode_Plus) {
            // Added up: the glow drawn alone, added to the ground by Qt under the same clip.
            QImage glow = makeCanvasImage(260, 200);
            {
                QPainter qp(&glow);
                qp.setRenderHint(QPainter::Antialiasing);
                qp.translate(c.at);
                qp.rotate(c.degrees);
                Canvas canvas(qp);
                glowAbout(canvas, 100.0);
            }
            inPlace = makeCanvasImage(260, 200);
            QPainter qp(&inPlace);
            qp.fillRect(inPlace.rect(), QColor(20, 24, 36));
            qp.setClipRect(c.clip);
            qp.setCompositionMode(QPainter::CompositionMode_Plus);
            qp.drawImage(0, 0, glow);
        }
        EXPECT_EQ(keptMade, 1) << c.name;
        EXPECT_TRUE(testing::imagesMatch(kept, inPlace, 3, 0.0, QStringLiteral("turned_glow_clipped_%1").arg(c.name)))
            << c.name;
        // Nothing passes the clip.
        const QRect inside = QRect(QPoint(static_cast<int>(std::round(c.clip.left())), static_cast<int>(std::round(c.clip.top()))),
                                   QPoint(static_cast<int>(std::round(c.clip.right())) - 1,
                                          static_cast<int>(std::round(c.clip.bottom())) - 1));
        const QColor ground = c.clear ? QColor(0, 0, 0, 0) : QColor(20, 24, 36);
        for (int y = 0; y < kept.height(); ++y) {
            for (int x = 0; x < kept.width(); ++x) {
                if (!inside.contains(x, y) && kept.pixelColor(x, y) != ground) {
                    ADD_FAILURE() << c.name << ": drawn outside the clip at " << x << "," << y;
                    y = kept.height();
                    break;
                }
            }
        }
    }
}

// Turned to the angle rounded to a step and laid at the nearest whole pixel: against the glow drawn
// and blurred in place, at angles on and between the steps, either sign, at sub-pixel places and
// device scales, no channel moves by more than 6 of 255: the place moves by up to half a pixel and
// half a step of 0.25 degrees moves this glow's far end by a fifth of one, on a blur of only 4 px
// (the HUD's rung glows, three times as wide, move by a level or two). Under a clip cutting the
// glow at a sub-pixel edge, turned whole or only within the clip, nothing passes it. The upright
// image is drawn once, whatever the angles and places.
TEST(TurnedSpriteCache, SteppedTurnsMatchTheGlowDrawnInPlace) {
    struct Case {
        double scale;
        QPointF at;
        double degrees;
        bool clipped;
        bool withinClip;
    };
    const Case cases[] = {
        {1.0, {130.25, 99.5}, 17.5, false, false},  {1.0, {129.7, 100.4}, -24.1, false, false},
        {1.0, {130.0, 100.0}, 0.1, false, false},   {1.0, {131.1, 98.8}, 163.05, false, false},
        {2.0, {130.5, 100.25}, -12.62, false, false}, {1.5, {130.3, 100.7}, 41.11, false, false},
        {1.0, {130.25, 99.5}, 17.5, true, false},   {1.0, {130.25, 99.5}, 17.5, true, true},
        {1.5, {129.6, 100.3}, -52.4, true, true},   {1.0, {130.4, 99.6}, -37.0, false, false},
    };
    const QRectF clipRect(0.0, 0.0, 150.3, 200.0);
    for (const Case& c : cases) {
        TurnedSpriteCache sprites(4, 4);
        int made = 0;
        const auto render = [&](bool kept, const QPointF& at) {
            QImage image = makeCanvasImage(static_cast<int>(260 * c.scale), static_cast<int>(200 * c.scale));
            QPainter qp(&image);
            qp.setRenderHint(QPainter::Antialiasing);
            qp.fillRect(image.rect(), QColor(20, 24, 36));
            qp.scale(c.scale, c.scale);
            if (c.clipped) {
                qp.setClipRect(clipRect);
            }
            qp.translate(at);
            qp.rotate(c.degrees);
            Canvas canvas(qp);
            const auto draw = [&](Canvas& target) {
                ++made;
                glowAbout(target, 100.0);
            };
            if (!kept || !sprites.drawTurned(canvas, kGlowReach, "glow", draw,
                                             TurnedSpriteCache::Upright::nearestPixel, std::nullopt,
                                             {0.25, c.withinClip})) {
                draw(canvas);
            }
            qp.end();
            return image;
        };
        const QString name = QStringLiteral("stepped_glow_%1_%2_%3").arg(c.scale).arg(c.degrees).arg(c.withinClip);
        for (const QPointF& shift : {QPointF(0.0, 0.0), QPointF(7.3, -4.6)}) {
            const QImage kept = render(true, c.at + shift);
            made = 0;
            EXPECT_TRUE(testing::imagesMatch(kept, render(false, c.at + shift), 6, 0.0, name)) << name.toStdString();
            const int firstOutside = static_cast<int>(std::round(clipRect.right() * c.scale));
            for (int y = 0; c.clipped && y < kept.height(); ++y) {
                for (int x = firstOutside; x < kept.width(); ++x) {
                    if (kept.pixelColor(x, y) != QColor(20, 24, 36)) {
                        ADD_FAILURE() << name.toStdString() << ": drawn outside the clip at " << x << "," << y;
                        y = kept.height();
                        break;
                    }
                }
            }
        }
        made = 0;
        render(true, c.at);
        EXPECT_EQ(made, 0) << name.toStdString();
    }
}

// Laid at a whole pixel, each pixel is exactly source-over (or the saturating sum under
// CompositionMode_Plus) of the image's pixel on the target's, as one pixel at a time computes it:
// over every alpha, clear and opaque pixels among them, rows of lengths that are not a multiple of
// the four pixels blended at once, and a clip cutting the image at odd columns.
TEST(TurnedSpriteCache, LaidAtAPixelBlendsEachPixelExactly) {
    uint32_t seed = 12345u;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const auto premultipliedPixel = [&](bool mostlyClear) {
        if (mostlyClear && next() % 3 == 0) {
            return 0u;
        }
        const uint32_t alpha = next() % 4 == 0 ? 255u : next() % 256u;
        uint32_t pixel = alpha << 24;
        for (int channel = 0; channel < 3; ++channel) {
            pixel |= (alpha == 0u ? 0u : next() % (alpha + 1u)) << (8 * channel);
        }
        return pixel;
    };
    for (const QPainter::CompositionMode mode : {QPainter::CompositionMode_SourceOver, QPainter::CompositionMode_Plus}) {
        for (const int width : {1, 3, 4, 7, 37}) {
            QImage sprite = makeCanvasImage(width, 5);
            QImage target = makeCanvasImage(60, 12);
            for (int y = 0; y < sprite.height(); ++y) {
                auto* line = reinterpret_cast<uint32_t*>(sprite.scanLine(y));
                for (int x = 0; x < width; ++x) {
                    line[x] = premultipliedPixel(true);
                }
            }
            for (int y = 0; y < target.height(); ++y) {
                auto* line = reinterpret_cast<uint32_t*>(target.scanLine(y));
                for (int x = 0; x < target.width(); ++x) {
                    line[x] = premultipliedPixel(y % 2 == 0);
                }
            }
            QImage expected = target;
            const QPoint at(3, 4);
            const QRect clip(0, 0, 3 + width - (width > 4 ? 1 : 0), 12);
            for (int y = 0; y < sprite.height(); ++y) {
                const auto* source = reinterpret_cast<const uint32_t*>(sprite.constScanLine(y));
                auto* line = reinterpret_cast<uint32_t*>(expected.scanLine(y + at.y()));
                for (int x = 0; x < width; ++x) {
                    if (!clip.contains(x + at.x(), y + at.y())) {
                        continue;
                    }
                    uint32_t& under = line[x + at.x()];
                    under = mode == QPainter::CompositionMode_Plus
                                ? packedSaturatingAdd(under, source[x])
                                : source[x] + packedByteMul(under, 255u - (source[x] >> 24));
                }
            }
            {
                QPainter qp(&target);
                qp.setClipRect(clip);
                qp.setCompositionMode(mode);
                TurnedSpriteCache::layAtPixel(qp, sprite, at, clip);
            }
            EXPECT_TRUE(target == expected) << "width " << width << " mode " << mode;
        }
    }
}

// A kept image turned to a stepped angle eight samples at a time (where the processor has AVX2) is
// the one-at-a-time turn byte for byte: a drawing whose every pixel differs from its neighbours
// (so a texel taken from the wrong lane, row or column shows), at angles of either sign and past a
// quarter turn, at two scales, whole and cut to its clip, then laid over a picture.
TEST(TurnedSpriteCache, EightSampleTurnsAreTheOneSampleTurnsBytes) {
    if (!processorHasAvx2()) {
        GTEST_SKIP() << "no AVX2 on this processor: one form only";
    }
    // Clear at its edge, as a kept drawing's image is.
    const QImage noise = testing::noisyPremultipliedImage(QSize(97, 61), QImage::Format_RGBA8888_Premultiplied, 7u, 1);
    const QRectF reach(-50.0, -32.0, 100.0, 64.0);
    struct Case {
        double scale;
        double degrees;
        bool withinClip;
    };
    const Case cases[] = {{1.0, 17.0, false}, {1.0, -23.0, false}, {1.5, 131.0, false},
                          {1.0, 9.0, true},   {2.0, -64.0, true},  {1.0, 1.0, false}};
    for (const Case& c : cases) {
        const auto render = [&](bool narrow) {
            TurnedSpriteCache sprites(2, 2);
            QImage image = makeCanvasImage(static_cast<int>(260 * c.scale), static_cast<int>(200 * c.scale));
            QPainter qp(&image);
            qp.fillRect(image.rect(), QColor(20, 24, 36));
            qp.scale(c.scale, c.scale);
            qp.setClipRect(QRectF(0.0, 0.0, 140.5, 200.0));
            qp.translate(130.3, 99.6);
            qp.rotate(c.degrees);
            Canvas canvas(qp);
            const auto draw = [&](Canvas& target) { target.painter().drawImage(QRectF(-48.5, -30.5, 97, 61), noise); };
            const auto turn = [&] {
                EXPECT_TRUE(sprites.drawTurned(canvas, reach, "noise", draw, TurnedSpriteCache::Upright::nearestPixel,
                                               std::nullopt, {1.0, c.withinClip}));
            };
            if (narrow) {
                const WideVectorsOff off;
                turn();
            } else {
                turn();
            }
            qp.end();
            return image;
        };
        EXPECT_EQ(render(false), render(true)) << c.scale << "x at " << c.degrees << " degrees";
    }
}

// A turn rounded to its step keeps the scale and where the origin goes, for either sign and past a
// half turn; what does not turn, or mirrors or shears, is left as it is.
TEST(TurnedSpriteCache, TurnRoundedToAStep) {
    struct Case {
        double degrees;
        double scale;
        double expected;
    };
    const Case turned[] = {{13.37, 1.0, 13.25}, {-37.13, 2.0, -37.25}, {0.1, 1.0, 0.0}, {179.9, 1.5, 180.0},
                           {-14.0, 1.0, -14.0}, {90.2, 1.0, 90.25}};
    for (const Case& c : turned) {
        QTransform transform = QTransform::fromTranslate(310.5, 87.25);
        transform.rotate(c.degrees);
        transform.scale(c.scale, c.scale);
        QTransform expected = QTransform::fromTranslate(310.5, 87.25);
        expected.rotate(c.expected);
        expected.scale(c.scale, c.scale);
        const QTransform rounded = turnRoundedToStep(transform, 0.25);
        for (const QPointF& point : {QPointF(0.0, 0.0), QPointF(40.0, -12.0)}) {
            EXPECT_NEAR(rounded.map(point).x(), expected.map(point).x(), 1e-9) << c.degrees;
            EXPECT_NEAR(rounded.map(point).y(), expected.map(point).y(), 1e-9) << c.degrees;
        }
    }
    QTransform mirrored = QTransform::fromScale(-1.0, 1.0);
    mirrored.rotate(13.37);
    QTransform sheared = QTransform::fromTranslate(3.0, 4.0);
    sheared.rotate(13.37);
    sheared.shear(0.2, 0.0);
    for (const QTransform& kept : {QTransform::fromTranslate(5.5, 6.25), QTransform::fromScale(2.0, 2.0), mirrored, sheared}) {
        EXPECT_EQ(turnRoundedToStep(kept, 0.25), kept);
    }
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
