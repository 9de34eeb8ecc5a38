/*
 * Checks text layout twice over: as numbers (line tops, widths, selection boxes) and as pixels.
 * The numeric tests read a layout's lines and boxes directly, while the painting tests render it
 * and judge the picture by its alpha, by its colours at chosen points or against a blank image.
 * Most pictures come from one helper that fixes size and render hints, which makes them comparable
 * with each other. The shadow test sets up its own larger image, because its shadows are moved
 * well away from the text.
 */
#include "canvas/paint/canvas_text_layout.h"

#include <cmath>
#include <limits>

#include <QLinearGradient>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "support/golden_image.h"

namespace orvelle {
namespace {

// White at full opacity, so a pixel's alpha is the glyph's coverage there. The size is passed on
// unchecked, which lets the last test hand in NaN.
CanvasTextStyle interStyle(double size) {
    CanvasTextStyle style;
    style.family = QStringLiteral("Inter");
    style.fontSize = size;
    style.color = 0xFFFFFFFFu;
    return style;
}

// Assumes four bytes per pixel with alpha last: x = 2 reads byte 11 of the row. The caller must
// keep x and y inside the image.
int alphaAt(const QImage& image, int x, int y) {
    return image.constScanLine(y)[x * 4 + 3];
}

TEST(CanvasTextLayout, KeepsFractionalSizesAndPlacesLinesByTheHeightFactor) {
    CanvasTextStyle style = interStyle(13.5);
    // The factor multiplies the font size: 13.5 * 1.5 = 20.25 per line, so the tops are 0, 20.25
    // and 40.5 and three lines end at 60.75. A size rounded to 13 or 14 would miss all of these.
    style.height = 1.5;
    const CanvasTextLayout layout(QStringLiteral("one\ntwo\nthree"), style);
    // Stops the test here on a wrong count, since the loop below indexes three lines.
    ASSERT_EQ(layout.lines().size(), 3u);
    for (const QGlyphRun& run : layout.glyphRuns()) {
        EXPECT_DOUBLE_EQ(run.rawFont().pixelSize(), 13.5);
    }
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(layout.lines()[i].top, 20.25 * static_cast<double>(i), 1e-9);
        EXPECT_NEAR(layout.lines()[i].height, 20.25, 1e-9);
        // The baseline sits inside its line, below the middle (ascent is the larger share).
        EXPECT_GT(layout.lines()[i].baseline, layout.lines()[i].top + 10.0);
        EXPECT_LT(layout.lines()[i].baseline, layout.lines()[i].top + 20.25);
    }
    EXPECT_NEAR(layout.height(), 60.75, 1e-9);

    // Letter spacing widens the line by the spacing per character.
    CanvasTextStyle spaced = interStyle(20.0);
    const double plain = CanvasTextLayout(QStringLiteral("abcd"), spaced).width();
    spaced.letterSpacing = 3.0;
    // Four characters at 3.0 each add 12, so the space after the last one counts too; gaps between
    // characters alone would add 9.
    EXPECT_NEAR(CanvasTextLayout(QStringLiteral("abcd"), spaced).width(), plain + 12.0, 0.01);
}

TEST(CanvasTextLayout, LimitsLinesWithOrWithoutAnEllipsis) {
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog and keeps running far away");
    TextLayoutOptions options;
    options.maxWidth = 120.0;
    options.maxLines = 2;
    for (const TextOverflow overflow : {TextOverflow::ellipsis, TextOverflow::clip}) {
        options.overflow = overflow;
        const CanvasTextLayout layout(text, interStyle(16.0), options);
        ASSERT_EQ(layout.lines().size(), 2u);
        EXPECT_TRUE(layout.didExceedMaxLines());
        for (const auto& line : layout.lines()) {
            EXPECT_LE(line.width, 120.0 + 1e-6);
        }
        // Compares two booleans, so the ellipsis must be present in one mode and absent in the
        // other.
        EXPECT_EQ(layout.displayedText().endsWith(QChar(0x2026)), overflow == TextOverflow::ellipsis);
        // With the one-unit ellipsis removed and spaces at the cut trimmed, what is left must be
        // an unaltered start of the text.
        EXPECT_TRUE(
            text.startsWith(layout.displayedText().chopped(overflow == TextOverflow::ellipsis ? 1 : 0).trimmed()));
    }
    options.maxLines = 10;
    const CanvasTextLayout fits(text, interStyle(16.0), options);
    EXPECT_FALSE(fits.didExceedMaxLines());
    EXPECT_EQ(fits.displayedText(), text);

    options.align = TextAlign::center;
    const CanvasTextLayout centred(QStringLiteral("hi"), interStyle(16.0), options);
    EXPECT_NEAR(centred.lines()[0].left, (120.0 - centred.lines()[0].width) / 2.0, 1e-9);
}

TEST(CanvasTextLayout, BoxesOfASurrogatePairCoverTheWholeCharacter) {
    // U+1D400 MATHEMATICAL BOLD CAPITAL A: two UTF-16 units at 1 and 2.
    const QString text = QStringLiteral("a") + QString::fromUcs4(U"\U0001D400") + QStringLiteral("b");
    const CanvasTextLayout layout(text, interStyle(24.0));
    // The end of a range is exclusive, so 1 to 3 takes both halves of the pair.
    const auto pair = layout.boxesForRange(1, 3);
    ASSERT_EQ(pair.size(), 1u);
    EXPECT_GT(pair[0].width(), 1.0);
    // Ranges that cut the pair take all of it.
    for (const auto& [start, end] : {std::pair{1, 2}, std::pair{2, 3}}) {
        const auto boxes = layout.boxesForRange(start, end);
        ASSERT_EQ(boxes.size(), 1u) << start << "-" << end;
        EXPECT_EQ(boxes[0], pair[0]) << start << "-" << end;
    }
    const auto before = layout.boxesForRange(0, 1);
    const auto after = layout.boxesForRange(3, 4);
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(after.size(), 1u);
    // Neighbouring boxes must meet, with neither a gap nor an overlap around the pair.
    EXPECT_NEAR(before[0].right(), pair[0].left(), 1e-6);
    EXPECT_NEAR(pair[0].right(), after[0].left(), 1e-6);
    EXPECT_EQ(pair[0].top(), 0.0);
    EXPECT_NEAR(pair[0].height(), layout.height(), 1e-9);
    // An empty range gives no box, nor does one that ends where the text begins.
    EXPECT_TRUE(layout.boxesForRange(2, 2).empty());
    EXPECT_TRUE(layout.boxesForRange(-5, 0).empty());

    // A range across a line break gives one box per line.
    const CanvasTextLayout twoLines(QStringLiteral("ab\ncd"), interStyle(24.0));
    // Takes "b", the break at unit 2 and "cd"; the break adds no box of its own.
    const auto boxes = twoLines.boxesForRange(1, 5);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_LT(boxes[0].top(), boxes[1].top());
}

QImage drawn(const std::function<void(QPainter&)>& draw) {
    QImage image = makeCanvasImage(420, 80);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    draw(painter);
    return image;
}

// Total coverage and its centre.
struct Ink {
    double total = 0.0;
    double x = 0.0;
    double y = 0.0;
};

// Averages pixel positions weighted by alpha: two opaque pixels at x = 2 and x = 4 give a centre
// of 3.5. A blank image divides zero by zero, and the resulting NaN fails the comparisons.
Ink inkOf(const QImage& image) {
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const double a = alphaAt(image, x, y);
            ink.total += a;
            ink.x += a * (x + 0.5);
            ink.y += a * (y + 0.5);
        }
    }
    ink.x /= ink.total;
    ink.y /= ink.total;
    return ink;
}

TEST(CanvasTextLayout, OutlinesMatchDrawnText) {
    const QString text = QStringLiteral("Hamburgefonstiv 0123");
    const CanvasTextStyle style = interStyle(40.0);
    const CanvasTextLayout layout(text, style);
    const QPointF origin(6.0, 8.0);
    const QImage glyphs = drawn([&](QPainter& p) { layout.draw(p, origin); });
    const QImage outlines = drawn([&](QPainter& p) { layout.fill(p, origin, Qt::white); });
    const QImage plain = drawn([&](QPainter& p) {
        p.setFont(canvasFont(style));
        p.setPen(Qt::white);
        // drawText places the baseline, whereas the layout is placed by its top, hence the added
        // baseline.
        p.drawText(QPointF(origin.x(), origin.y() + layout.lines()[0].baseline), text);
    });
    // The glyph cache and the path filler round edges differently (glyph origins may snap to
    // fractions of a pixel), so compare where the ink is and how much of it there is.
    const Ink outlineInk = inkOf(outlines);
    for (const QImage* other : {&glyphs, &plain}) {
        const Ink ink = inkOf(*other);
        EXPECT_NEAR(outlineInk.total / ink.total, 1.0, 0.03);
        EXPECT_NEAR(outlineInk.x, ink.x, 0.3);
        EXPECT_NEAR(outlineInk.y, ink.y, 0.3);
    }
    // And the text is really there.
    EXPECT_GT(testing::compareImages(outlines, makeCanvasImage(420, 80), 0).differingShare, 0.05);
}

TEST(CanvasTextLayout, FillsWithAGradientAndStrokes) {
    const CanvasTextLayout layout(QStringLiteral("IIIIIIIIIIIIIIII"), interStyle(60.0));
    QLinearGradient gradient(0, 0, layout.width(), 0);
    gradient.setColorAt(0.0, Qt::red);
    gradient.setColorAt(1.0, Qt::blue);
    const QImage filled = drawn([&](QPainter& p) { layout.fill(p, QPointF(0, 0), gradient); });
    // Ten pixels above the baseline the row crosses the upright stems.
    const int y = static_cast<int>(layout.lines()[0].baseline) - 10;
    // The first stem is red, the last blue.
    const auto stemColour = [&](bool fromLeft) {
        for (int i = 0; i < filled.width(); ++i) {
            const int x = fromLeft ? i : filled.width() - 1 - i;
            // Only full coverage counts, because there the premultiplied colour equals the real
            // one.
            if (alphaAt(filled, x, y) == 255) {
                return QColor::fromRgba(filled.pixel(x, y));
            }
        }
        // An invalid colour has zero red and blue, so finding no stem fails both checks.
        return QColor();
    };
    EXPECT_GT(stemColour(true).red(), 200);
    EXPECT_GT(stemColour(false).blue(), 200);

    const CanvasTextLayout letter(QStringLiteral("O"), interStyle(60.0));
    // A thin pen marks only the contours of the ring, so it must touch fewer pixels than the fill.
    const QImage stroked = drawn([&](QPainter& p) { letter.stroke(p, QPointF(0, 0), QPen(Qt::white, 1.0)); });
    const QImage solid = drawn([&](QPainter& p) { letter.fill(p, QPointF(0, 0), Qt::white); });
    EXPECT_LT(testing::compareImages(stroked, makeCanvasImage(420, 80), 0).differingShare,
              testing::compareImages(solid, makeCanvasImage(420, 80), 0).differingShare);
}

TEST(CanvasTextLayout, ShadowsDrawUnderTheTextInTheirColour) {
    const CanvasTextLayout layout(QStringLiteral("IIII"), interStyle(48.0));
    QImage image = makeCanvasImage(300, 160);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&image);
        Canvas canvas(painter);
        // The offsets carry the sharp red shadow below the text and the blurred green one to its
        // right, so each can be sampled alone.
        drawTextWithShadows(
            canvas, layout, QPointF(10, 10),
            {TextShadow{0xFFFF0000u, QPointF(0, 70), 0.0}, TextShadow{0x8000FF00u, QPointF(120, 0), 6.0}});
    }
    // Find a stem of the text itself, then look at the same place under each shadow.
    const int y = 10 + static_cast<int>(layout.lines()[0].baseline) - 10;
    int stem = -1;
    for (int x = 10; x < 60 && stem < 0; ++x) {
        if (alphaAt(image, x, y) == 255) {
            // One pixel past the first opaque one, to sample inside the stem and not at its edge.
            stem = x + 1;
        }
    }
    ASSERT_GE(stem, 0);
    EXPECT_EQ(QColor::fromRgba(image.pixel(stem, y)), QColor(Qt::white));
    EXPECT_EQ(QColor::fromRgba(image.pixel(stem, y + 70)), QColor(Qt::red));
    // Undoes the premultiplication: alpha 60 with green 60 becomes green 255. The blur only thins
    // the shadow's alpha of 128, hence the upper bound below.
    const QColor glow = QColor::fromRgba(qUnpremultiply(image.pixel(stem + 120, y)));
    EXPECT_GT(glow.green(), 240);
    EXPECT_EQ(glow.red(), 0);
    EXPECT_GT(glow.alpha(), 10);
    EXPECT_LT(glow.alpha(), 128);
}

TEST(CanvasTextLayout, NonFiniteSizesAndPositionsDrawNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const CanvasTextLayout badSize(QStringLiteral("abc"), interStyle(nan));
    EXPECT_TRUE(badSize.lines().empty());
    EXPECT_TRUE(badSize.glyphRuns().isEmpty());
    // This layout is valid, so a blank picture can only be due to the positions.
    const CanvasTextLayout good(QStringLiteral("abc"), interStyle(20.0));
    const QImage image = drawn([&](QPainter& p) {
        // One bad coordinate is enough to suppress drawing, even if the other is finite.
        good.draw(p, QPointF(nan, 0));
        good.fill(p, QPointF(0, std::numeric_limits<double>::infinity()), Qt::white);
        good.stroke(p, QPointF(nan, nan), QPen(Qt::white));
    });
    EXPECT_EQ(testing::compareImages(image, makeCanvasImage(420, 80), 0).differingPixels, 0);
}

}  // namespace
}  // namespace orvelle
