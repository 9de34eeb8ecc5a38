#include "canvas/paint/straight_blend.h"

#include <cstdint>
#include <vector>

#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_text_layout.h"
#include "canvas/paint/reduced_glow_layer.h"
#include "canvas/paint/solid_blurred_layer.h"

namespace orvelle {
namespace {

// Premultiplied RGBA8888 pixels of every kind a layer holds: opaque, empty and partly covered, in
// runs of each so a group of four is sometimes all of one kind.
QImage mixedPixels(int width, int height, uint32_t seed) {
    QImage image = makeCanvasImage(width, height);
    uint32_t state = seed;
    uint32_t kind = 0;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            if ((state >> 29) == 0) {
                kind = (state >> 20) % 3;
            }
            const uint32_t alpha = kind == 0 ? 255u : (kind == 1 ? 0u : (state >> 12) & 0xffu);
            const auto channel = [&](int shift) { return (((state >> shift) & 0xffu) * alpha) / 255u; };
            line[x] = (alpha << 24) | (channel(4) << 16) | (channel(10) << 8) | channel(16);
        }
    }
    return image;
}

// The raster engine's own source-over of one premultiplied image on another, byte for byte, over
// spans of every length about the four-pixel groups.
TEST(StraightBlend, SpanBlendsAsTheRasterEngineBlends) {
    for (const int width : {0, 1, 3, 4, 5, 7, 8, 9, 37, 256}) {
        const QImage source = mixedPixels(std::max(width, 1), 8, 11u + static_cast<uint32_t>(width));
        QImage byQt = mixedPixels(std::max(width, 1), 8, 977u);
        QImage straight = byQt.copy();
        {
            QPainter painter(&byQt);
            painter.drawImage(QPoint(0, 0), source.copy(0, 0, width, 8));
        }
        for (int y = 0; y < 8; ++y) {
            blendPremultipliedSpan(reinterpret_cast<uint32_t*>(straight.scanLine(y)),
                                   reinterpret_cast<const uint32_t*>(source.constScanLine(y)), width);
        }
        EXPECT_EQ(straight, byQt) << width << " pixels";
    }
}

// Only a plain painter on the canvas format is drawn into straight; anything else (another format, a
// clip, an opacity, another composition, the switch for comparison) goes through the painter.
TEST(StraightBlend, TakesOnlyAPlainPainterOnTheCanvasFormat) {
    QImage canvasImage = makeCanvasImage(16, 16);
    QImage other(16, 16, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&canvasImage);
        EXPECT_EQ(straightBlendTarget(painter), &canvasImage);
        painter.translate(3.5, 2.0);
        painter.scale(2.0, 2.0);
        EXPECT_EQ(straightBlendTarget(painter), &canvasImage) << "the transform is the caller's own";
        {
            const StraightBlendsOff off;
            EXPECT_EQ(straightBlendTarget(painter), nullptr);
        }
        EXPECT_EQ(straightBlendTarget(painter), &canvasImage);
        painter.setOpacity(0.5);
        EXPECT_EQ(straightBlendTarget(painter), nullptr);
        painter.setOpacity(1.0);
        painter.setClipRect(QRect(0, 0, 8, 8));
        EXPECT_EQ(straightBlendTarget(painter), nullptr);
        painter.setClipping(false);
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        EXPECT_EQ(straightBlendTarget(painter), nullptr);
    }
    QPainter painter(&other);
    EXPECT_EQ(straightBlendTarget(painter), nullptr);
}

// The layers that are laid straight into the image leave the bytes the same layer drawn through the
// painter leaves, over a background of every kind of pixel, wholly inside the image and reaching
// past its edges.
TEST(StraightBlend, LayersLaidStraightLeaveTheBytesOfThePainter) {
    const auto letter = [](QPainter& painter, const QRectF& box) {
        QPainterPath path;
        path.addEllipse(box);
        path.addRect(box.adjusted(box.width() * 0.3, -4.0, -box.width() * 0.3, 4.0));
        painter.fillPath(path, Qt::black);
    };
    const struct {
        const char* name;
        QRectF box;
    } places[] = {{"inside", QRectF(60, 40, 50, 70)}, {"past the top left", QRectF(-20, -15, 50, 70)},
                  {"past the bottom right", QRectF(210, 150, 50, 70)}};
    for (const auto& place : places) {
        const auto paintBoth = [&](QImage& image) {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            ReducedGlowLayer glow(image.rect(), place.box.adjusted(-60, -60, 60, 60));
            glow.add(place.box, 14.0, 0xC022D3EEu, 4, 0.8, [&](QPainter& coverage) { letter(coverage, place.box); });
            glow.add(place.box.translated(30, 10), 9.0, 0xFFFF7020u, 2, 0.6,
                     [&](QPainter& coverage) { letter(coverage, place.box.translated(30, 10)); });
            glow.draw(painter);
            Canvas canvas(painter);
            CoveragePasses passes{0xFFFFFFu, {1.0, 0.7, 0.4}, {}};
            EXPECT_TRUE(drawSolidBlurredLayer(canvas, place.box.adjusted(-10, -10, 10, 10), 3.0, 3.0, 0.75, passes,
                                              [&](Canvas& inner) { letter(inner.painter(), place.box); }));
            passes.tint = LayerTint{place.box.topLeft(),
                                    place.box.bottomLeft(),
                                    {{0.0, 0xFFFFF3B0u}, {0.45, 0xFFFF9A3Du}, {1.0, 0xFFD93B1Eu}},
                                    0.6};
            painter.translate(12.0, 6.0);
            EXPECT_TRUE(drawSolidBlurredLayer(canvas, place.box.adjusted(-10, -10, 10, 10), 1.5, 2.5, 0.9, passes,
                                              [&](Canvas& inner) { letter(inner.painter(), place.box); }));
        };
        QImage straight = mixedPixels(240, 180, 5u);
        QImage throughPainter = straight.copy();
        paintBoth(straight);
        {
            const StraightBlendsOff off;
            paintBoth(throughPainter);
        }
        EXPECT_NE(straight, mixedPixels(240, 180, 5u)) << place.name << ": the layers drew nothing";
        EXPECT_EQ(straight, throughPainter) << place.name;
    }
}

// A one-colour layer whose coverage is taken straight from the shape's outline leaves the bytes of
// the same layer whose coverage is drawn through a painter: glyph outlines stretched and turned, with
// the exact kernel and the boxes, with and without the tint, inside the image and past its edge.
TEST(StraightBlend, ALayerFromItsOutlineLeavesTheBytesOfItsDrawnCoverage) {
    CanvasTextStyle style;
    style.family = QStringLiteral("Inter");
    style.fontSize = 76.0;
    style.fontWeight = 700;
    const CanvasTextLayout glyphs(QStringLiteral("Rg"), style);
    const QPointF origin(-glyphs.width() / 2.0, -glyphs.height() / 2.0);
    const QPainterPath outline = glyphs.outlinePath(origin);
    const QRectF box(origin, QSizeF(glyphs.width(), glyphs.height()));
    const LayerTint fire{
        QPointF(0.0, -40.0), QPointF(0.0, 40.0), {{0.0, 0xFFFFF3B0u}, {0.45, 0xFFFF9A3Du}, {1.0, 0xFFD93B1Eu}}, 0.55};
    const struct {
        const char* name;
        QTransform transform;
        double sigma;
        bool tinted;
    } cases[] = {
        {"stretched, exact kernel, tinted", QTransform::fromTranslate(120.25, 90.5).scale(1.0, 1.2), 1.3, true},
        {"turned, boxes", QTransform::fromTranslate(100.0, 80.0).rotate(20.0), 3.4, false},
        {"past the left edge, tinted", QTransform::fromTranslate(10.5, 60.0).scale(1.1, 0.95), 0.7, true},
    };
    for (const auto& c : cases) {
        const auto paint = [&](QImage& image, bool fromOutline) {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.setTransform(c.transform);
            Canvas canvas(painter);
            CoveragePasses passes{0xFFFFFFu, {1.0, 1.0, 0.6}, {}};
            if (c.tinted) {
                passes.tint = fire;
            }
            const auto drawCoverage = [&](Canvas& inner) { glyphs.draw(inner.painter(), origin, 0xFF000000u); };
            const QRectF bounds = box.adjusted(-2.0, -2.0, 2.0, 2.0);
            EXPECT_TRUE(
                fromOutline
                    ? drawSolidBlurredOutline(canvas, bounds, c.sigma, c.sigma, 0.8, passes, outline, drawCoverage)
                    : drawSolidBlurredLayer(canvas, bounds, c.sigma, c.sigma, 0.8, passes, drawCoverage));
        };
        {
            QImage probe = makeCanvasImage(8, 8);
            QPainter painter(&probe);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.setTransform(c.transform);
            ASSERT_TRUE(glyphs.drawsCoverageFill(painter, origin)) << c.name << ": the glyphs are Qt's to draw";
        }
        QImage fromOutline = mixedPixels(240, 180, 21u);
        QImage drawn = fromOutline.copy();
        paint(fromOutline, true);
        paint(drawn, false);
        EXPECT_NE(fromOutline, mixedPixels(240, 180, 21u)) << c.name << ": the layer drew nothing";
        EXPECT_EQ(fromOutline, drawn) << c.name;
    }
}

}  // namespace
}  // namespace orvelle
