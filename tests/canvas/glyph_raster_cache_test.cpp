/*
 * Covers the per-thread cache of glyph rasters through the two ways it is reached. One test draws
 * whole layouts and compares them with an outline fill, watching the cache's size to see that a
 * repeat adds nothing. The other calls the cache directly and reads its return value, which tells
 * whether it drew the runs or declined them.
 */
#include "canvas/paint/glyph_raster_cache.h"

#include <QPainter>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_text_layout.h"
#include "support/golden_image.h"

namespace orvelle {
namespace {

CanvasTextLayout largeInterLine(double size) {
    CanvasTextStyle style;
    style.family = QStringLiteral("Inter");
    style.fontSize = size;
    style.fontWeight = 700;
    style.color = 0xFFFFFFFFu;
    return CanvasTextLayout(QStringLiteral("Ride 4K @ 88%"), style);
}

// The same glyphs drawn through their outlines, as Qt draws glyphs of this size itself.
QImage drawnAsOutlines(const CanvasTextLayout& layout, const QPointF& at, ArgbColor color, const QSize& size) {
    // A fresh picture with antialiasing on, so its edges carry partial coverage that can be
    // compared with the cached rasters.
    QImage image = makeCanvasImage(size.width(), size.height());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    layout.fill(painter, at, QBrush(toQColor(color)));
    return image;
}

TEST(GlyphRasterCache, LargeGlyphsMatchTheirOutlinesAtAnyPlacementAndAreMadeOnce) {
    const CanvasTextLayout layout = largeInterLine(140.0);
    const QSize size(1100, 220);
    GlyphRasterCache& cache = GlyphRasterCache::forCurrentThread();
    // A glyph placed to the quarter pixel moves by at most an eighth of a pixel: that shows only
    // along its edges, never inside it.
    struct Case {
        QPointF at;
        ArgbColor color;
    };
    // The first place lies on quarter pixels already. The second does not: 12.1 is 0.1 from 12.0
    // and 18.37 is 0.12 from 18.25, both within the eighth. Its colour is also translucent.
    for (const Case& c : {Case{QPointF(12.25, 18.5), 0xFFFFFFFFu}, Case{QPointF(12.1, 18.37), 0xC0FF8020u}}) {
        QImage cached = makeCanvasImage(size.width(), size.height());
        {
            QPainter painter(&cached);
            layout.draw(painter, c.at, c.color);
        }
        const std::size_t made = cache.size();
        {
            QPainter painter(&cached);
            // Source mode replaces pixels, so this really clears the picture; a transparent fill
            // in SourceOver would leave the first draw in place, and the second would blend on top
            // of it.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(cached.rect(), Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            layout.draw(painter, c.at, c.color);
        }
        EXPECT_EQ(cache.size(), made) << "a second draw makes no raster";
        EXPECT_TRUE(testing::imagesMatch(cached, drawnAsOutlines(layout, c.at, c.color, size), 64, 0.03,
                                         QStringLiteral("glyph_raster_cache")));
    }
}

TEST(GlyphRasterCache, LeavesScaledSmallAndRecordedTextToQt) {
    QImage image = makeCanvasImage(64, 64);
    QPainter painter(&image);
    const CanvasTextLayout large = largeInterLine(100.0);
    GlyphRasterCache& cache = GlyphRasterCache::forCurrentThread();
    painter.scale(0.5, 0.5);
    EXPECT_FALSE(cache.draw(painter, QPointF(), large.glyphRuns(), 0xFFFFFFFFu));
    // The scale is undone so that the font size is the only reason left for the next refusal.
    painter.resetTransform();
    EXPECT_FALSE(cache.draw(painter, QPointF(), largeInterLine(40.0).glyphRuns(), 0xFFFFFFFFu));
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    EXPECT_FALSE(cache.draw(painter, QPointF(), large.glyphRuns(), 0xFFFFFFFFu));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The same runs are accepted once transform and composition are back to normal, which shows
    // that the refusals above came from the painter's state and not from the text.
    EXPECT_TRUE(cache.draw(painter, QPointF(), large.glyphRuns(), 0xFFFFFFFFu));
}

}  // namespace
}  // namespace orvelle
