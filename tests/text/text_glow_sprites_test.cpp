#include <QPainter>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_filters.h"
#include "canvas/paint/kept_text_layouts.h"
#include "support/golden_image.h"
#include "text/paint/text_glow_sprites.h"

namespace orvelle {
namespace {

struct Reading {
    QString text;
    double fontSize;
    int weight;
    double blurRadius;  // of the glow, in the text's units
    ArgbColor color;    // of the glow
    QPointF at;         // where the text's origin goes on the image
    double scale;       // of the painter
};

// One reading's glow on a picture, made by blurring its text or from its glyphs' own sprites, on
// sprites of its own (nothing kept from another case) or on `kept` ones, on an image of `format`.
QImage glowOf(const Reading& reading, bool fromGlyphs, TextGlowSprites* kept = nullptr,
              QImage::Format format = QImage::Format_RGBA8888_Premultiplied) {
    CanvasTextStyle style;
    style.color = 0xFF00FF66u;
    style.fontSize = reading.fontSize;
    style.fontWeight = reading.weight;
    style.letterSpacing = 0.04 * reading.fontSize;
    style.height = 1.0;
    TextLayoutOptions options;
    options.maxLines = 1;
    const auto layout = cachedTextLayout(reading.text, style, options);
    QImage image = makeCanvasImage(460, 260).convertToFormat(format);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 130, 460, 130), QColor(30, 40, 55));
    painter.translate(reading.at);
    painter.scale(reading.scale, reading.scale);
    TextGlowSprites::Request request;
    request.text = reading.text;
    request.style = layout->style();
    const double slack = 0.5 * reading.fontSize;
    request.box = QRectF(0, 0, layout->width(), layout->height()).adjusted(-slack, -slack, slack, slack);
    request.sigma = blurRadiusToSigma(reading.blurRadius) * reading.scale;
    request.color = reading.color;
    TextGlowSprites own;
    TextGlowSprites& sprites = kept != nullptr ? *kept : own;
    if (fromGlyphs) {
        sprites.paintFromGlyphs(painter, request, *layout);
    } else {
        sprites.paint(painter, request, [&](QPainter& coverage) { layout->draw(coverage, QPointF(), 0xFF000000u); });
    }
    painter.end();
    return image;
}

// A reading's glow added up from its glyphs' kept glows is its text's glow blurred whole: the
// blur adds up the glyphs' shapes, which do not overlap. Each glyph is placed to the pixel and
// each sprite blurred on a reduced grid of its own and rounded on its own: at the HUD's readout
// sizes no channel is off by more than 4 levels, and at twice that (its 2160p size) by more than
// 8, the mean channel by under a fifth of a level, on a clear layer and over a picture, placed
// between pixels. A glyph left out is 11 to 18 levels off.
TEST(TextGlowSprites, AReadingsGlowFromItsGlyphsIsItsTextBlurred) {
    const struct {
        Reading reading;
        int tolerance;
    } cases[] = {
        {{QStringLiteral("142"), 31.5, 700, 0.65 * 31.5, 0x6600FF66u, QPointF(60.25, 60.5), 1.0}, 4},
        {{QStringLiteral("5243"), 31.5, 700, 0.65 * 31.5, 0x6600FF66u, QPointF(180.6, 100.3), 1.0}, 4},
        {{QStringLiteral("-1800"), 18.2, 600, 0.65 * 18.2, 0x5CFFB020u, QPointF(100.1, 120.7), 1.0}, 4},
        {{QStringLiteral("087"), 24.2, 700, 0.45 * 24.2, 0x7000FF66u, QPointF(120.4, 84.2), 2.0}, 8},
    };
    for (const auto& [reading, tolerance] : cases) {
        const QImage blurred = glowOf(reading, false);
        TextGlowSprites sprites;
        const QImage added = glowOf(reading, true, &sprites);
        // Made from its glyphs: a sprite per distinct glyph beside the reading's own.
        EXPECT_GT(sprites.size(), 2u) << reading.text.toStdString();
        const QString name = QStringLiteral("text_glow_from_glyphs_") + reading.text;
        EXPECT_TRUE(testing::imagesMatch(added, blurred, tolerance, 0.0, name)) << reading.text.toStdString();
        EXPECT_LT(testing::compareImages(added, blurred, tolerance).meanChannelDelta, 0.2)
            << reading.text.toStdString();
    }
}

// The glyphs' sprites are kept across readings: a new value made from digits met before is the
// same picture as made afresh, and a value is never laid from another value's sprite.
TEST(TextGlowSprites, ANewValueOfKnownDigitsIsMadeAsAfresh) {
    TextGlowSprites kept;
    for (const QString& text :
         {QStringLiteral("142"), QStringLiteral("241"), QStringLiteral("1421"), QStringLiteral("142")}) {
        const Reading reading{text, 31.5, 700, 0.65 * 31.5, 0x6600FF66u, QPointF(60.25, 60.5), 1.0};
        EXPECT_TRUE(testing::imagesMatch(glowOf(reading, true, &kept), glowOf(reading, true), 0, 0.0))
            << text.toStdString();
    }
}

// On the export's premultiplied ARGB32 a glow's sprite is kept in that format: the same pixels as on
// the canvas's own, through either way of making it, made afresh or laid again, and one set drawing
// on both formats (the preview's thread and the export's) never lays one format's sprite as another's.
TEST(TextGlowSprites, TheExportsFormatGetsTheSamePixels) {
    constexpr QImage::Format argb = QImage::Format_ARGB32_Premultiplied;
    constexpr QImage::Format rgba = QImage::Format_RGBA8888_Premultiplied;
    const Reading readings[] = {
        {QStringLiteral("5243"), 31.5, 700, 0.65 * 31.5, 0x6600FF66u, QPointF(180.6, 100.3), 1.0},
        {QStringLiteral("-1800"), 18.2, 600, 0.65 * 18.2, 0x5CFFB020u, QPointF(100.1, 120.7), 2.0},
    };
    for (const Reading& reading : readings) {
        for (const bool fromGlyphs : {false, true}) {
            const std::string name = reading.text.toStdString() + (fromGlyphs ? " from glyphs" : " blurred");
            const QImage canvas = glowOf(reading, fromGlyphs);
            TextGlowSprites both;
            for (const QImage::Format format : {argb, rgba, argb, rgba}) {
                const QImage drawn = glowOf(reading, fromGlyphs, &both, format);
                EXPECT_EQ(drawn.format(), format);
                EXPECT_TRUE(testing::imagesMatch(drawn.convertToFormat(rgba), canvas, 0, 0.0)) << name;
            }
        }
    }
}

}  // namespace
}  // namespace orvelle
