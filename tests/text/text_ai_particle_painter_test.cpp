/*
 * Checks how one particle is painted on a 200 by 120 image, and the outlines built for stars and
 * hearts. Each glyph is painted twice from the same visual, once with a null sprite store and once
 * with a store shared by the whole test, and the two images must match within a tolerance. The
 * outlines are probed by element count, bounds and points inside or outside.
 */
#include "text/paint/text_ai_particle_painter.h"

#include <QPainter>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "support/golden_image.h"

namespace orvelle {
namespace {

QImage paintVisual(const TextAiParticleVisual& visual, ParticleGlyphSprites* sprites) {
    QImage image = makeCanvasImage(200, 120);
    QPainter painter(&image);
    Canvas canvas(painter);
    paintTextAiParticle(canvas, visual, 40, 233, sprites);
    painter.end();
    return image;
}

TEST(TextAiParticlePainter, GlyphSpritesLookLikeTheGlyphDrawnDirectly) {
    ParticleGlyphSprites sprites;
    for (const double size : {17.0, 23.5, 40.0}) {
        for (const char32_t code : {U'Z', U'\u2665', U'7'}) {
            TextAiParticleVisual visual;
            visual.kind = "glyph";
            visual.position = QPointF(97.3, 61.8);
            visual.size = size;
            visual.color = 0xFF33CC66u;
            visual.alpha = 0.8;
            visual.glyph = code;
            const QImage direct = paintVisual(visual, nullptr);
            const QImage sprite = paintVisual(visual, &sprites);
            EXPECT_TRUE(testing::imagesMatch(sprite, direct, 24, 0.02)) << size << " " << static_cast<int>(code);
        }
    }
    // Three sizes times three glyphs make nine different visuals, so at most one sprite may be
    // kept for each.
    EXPECT_LE(sprites.size(), 9u);
}

TEST(TextAiParticlePainter, StarAndHeartPathsHaveTheirShape) {
    const QPainterPath star = particleStarPath(QPointF(50, 50), 10);
    EXPECT_EQ(star.elementCount(), 11);  // ten vertices and the closing line
    // The top vertex sits one radius above the centre: 50 - 10 = 40.
    EXPECT_NEAR(star.boundingRect().top(), 40, 1e-9);
    const QPainterPath heart = particleHeartPath(QPointF(50, 50), 10);
    EXPECT_TRUE(heart.contains(QPointF(50, 55)));
    EXPECT_FALSE(heart.contains(QPointF(50, 38)));
}

}  // namespace
}  // namespace orvelle
