#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "canvas/paint/canvas_text_layout.h"
#include "canvas/paint/glyph_raster_cache.h"
#include "canvas/paint/outlined_label_sprites.h"

namespace orvelle {
namespace {

CanvasTextStyle boldInter(double size, ArgbColor color) {
    CanvasTextStyle style;
    style.family = QStringLiteral("Inter");
    style.fontSize = size;
    style.fontWeight = 700;
    style.color = color;
    return style;
}

// The kept text rasters are made in the format of the image they are drawn on, so the raster
// engine blends them as they are; the picture must not change with the canvas's format. Each
// case draws twice on a canvas of each format (the second draw reuses the rasters) over a
// half-transparent ground, and the two canvases must agree byte for byte.
TEST(KeptTextRasters, DrawTheSamePixelsOnEitherCanvasFormatWithOneRasterEach) {
    struct Case {
        std::string name;
        std::function<std::size_t()> keptCount;
        std::function<void(QPainter&)> draw;
    };
    const CanvasTextLayout readout(QStringLiteral("Ride 4K @ 88%"), boldInter(96.0, 0xE0FFD040u));
    const Case cases[] = {
        {"glyph rasters", [] { return GlyphRasterCache::forCurrentThread().size(); },
         [&readout](QPainter& painter) { readout.draw(painter, QPointF(10.25, 14.5), 0xE0FFD040u); }},
        {"outlined label sprites", [] { return OutlinedLabelSprites::forCurrentThread().size(); },
         [](QPainter& painter) {
             OutlinedLabelSprites::forCurrentThread().drawCentred(painter, QStringLiteral("NNE 23"),
                                                                  boldInter(40.0, 0xFFFFFFFFu), 0xFF101010u, 3.0,
                                                                  QPointF(310.4, 70.2), 0.8);
         }},
    };
    for (const Case& c : cases) {
        QImage drawn[2];
        std::size_t keptAfterFirst[2] = {0, 0};
        const QImage::Format formats[2] = {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBA8888_Premultiplied};
        for (int f = 0; f < 2; ++f) {
            drawn[f] = QImage(720, 160, formats[f]);
            drawn[f].fill(QColor(30, 60, 200, 128));
            const std::size_t before = c.keptCount();
            {
                QPainter painter(&drawn[f]);
                c.draw(painter);
            }
            keptAfterFirst[f] = c.keptCount();
            EXPECT_GT(keptAfterFirst[f], before) << c.name << ": the canvas of format " << f << " made its own rasters";
            {
                QPainter painter(&drawn[f]);
                c.draw(painter);
            }
            EXPECT_EQ(c.keptCount(), keptAfterFirst[f]) << c.name << ": a second draw makes no raster";
        }
        const QImage argbAsRgba = drawn[0].convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        ASSERT_EQ(argbAsRgba.size(), drawn[1].size());
        int differing = 0;
        for (int y = 0; y < argbAsRgba.height(); ++y) {
            const auto* a = argbAsRgba.constScanLine(y);
            const auto* b = drawn[1].constScanLine(y);
            for (int x = 0; x < argbAsRgba.width() * 4; ++x) {
                differing += a[x] != b[x] ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0) << c.name << ": the two canvases differ";
        // Something was drawn at all: the ground is not the whole picture.
        const QRgb ground = drawn[1].pixel(0, 0);
        int inked = 0;
        for (int y = 0; y < drawn[1].height(); ++y) {
            for (int x = 0; x < drawn[1].width(); ++x) {
                inked += drawn[1].pixel(x, y) != ground ? 1 : 0;
            }
        }
        EXPECT_GT(inked, 500) << c.name;
    }
}

}  // namespace
}  // namespace orvelle
