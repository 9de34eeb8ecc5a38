// Characters the text faces lack (katakana, symbols, emoji) must reach a fallback face through
// the font database, not the missing-glyph box, and a bundled face must have each of them.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <QDirIterator>
#include <QImage>
#include <QPainter>
#include <QRawFont>

#include <gtest/gtest.h>

#include "canvas/paint/canvas_text_layout.h"
#include "canvas/paint/canvas_text_style.h"
#include "support/test_paths.h"
#include "text/model/text_ai_primitives.h"
#include "text/paint/overlay_font_text_style.h"

namespace orvelle {
namespace {

// In pixels, for the style under test and for loading the bundled faces alike. The pictures are 96
// px square, twice this, so a glyph drawn from (16, 16) has room to spare.
constexpr double kSize = 48.0;

// fromUcs4 splits a code point above U+FFFF into a surrogate pair, so U+1F495 gives a string of
// two QChars where U+30A2 gives one.
QString textOf(char32_t codePoint) {
    return QString::fromUcs4(&codePoint, 1);
}

CanvasTextStyle interStyle() {
    return overlayFontTextStyle(QStringLiteral("inter"), 0xFF000000u, 400, false, kSize);
}

QImage blank() {
    QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Alpha above 64 of 255 counts as ink, which leaves out the faint rim of antialiased edges.
int inkedPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += qAlpha(image.pixel(x, y)) > 64 ? 1 : 0;
        }
    }
    return count;
}

// Compares coverage and not colour, so a coloured emoji and a black box differ by shape alone.
// Walks the size of `a`; `b` must be at least as large.
int differingPixels(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            count += std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > 64 ? 1 : 0;
        }
    }
    return count;
}

TEST(GlyphFallback, CharactersOutsideTheTextFaceDrawARealGlyph) {
    struct Case {
        char32_t codePoint;
        const char* what;
    };
    const Case cases[] = {
        {U'\u30A2', "katakana A"},
        {U'\uFF66', "halfwidth katakana WO"},
        {U'\u2316', "position indicator"},
        {U'\U0001F495', "two hearts"},
        {U'\u2192', "arrow"},
        {U'\u279C', "dingbat arrow"},
    };
    const CanvasTextStyle style = interStyle();
    ASSERT_EQ(style.family, QStringLiteral("Inter"));
    const QRawFont primary = QRawFont::fromFont(canvasFont(style));
    ASSERT_TRUE(primary.isValid());
    const QPointF origin(16.0, 16.0);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CanvasTextLayout layout(textOf(c.codePoint), style);
        // One character in one run: the front run then speaks for the whole of it, and front() has
        // something to return.
        ASSERT_EQ(layout.glyphRuns().size(), 1);
        const QGlyphRun& run = layout.glyphRuns().front();
        const QRawFont font = run.rawFont();
        EXPECT_TRUE(font.supportsCharacter(c.codePoint)) << font.familyName().toStdString();
        ASSERT_FALSE(run.glyphIndexes().isEmpty());
        // Glyph 0 is a font's missing-glyph shape, whichever face the run came from.
        EXPECT_NE(run.glyphIndexes().front(), 0u);

        // What is drawn has ink and is not the text face's missing-glyph box in the same place.
        QImage drawn = blank();
        {
            QPainter painter(&drawn);
            layout.draw(painter, origin);
        }
        QImage box = blank();
        {
            QPainter painter(&box);
            painter.setRenderHint(QPainter::Antialiasing);
            // pathForGlyph gives a shape around the baseline, while draw() places the layout's
            // top, so the first line's baseline is added to put both in the same spot.
            const double baseline = origin.y() + layout.lines().front().baseline;
            painter.fillPath(primary.pathForGlyph(0).translated(origin.x(), baseline), Qt::black);
        }
        EXPECT_GT(inkedPixels(drawn), 20);
        // The box needs ink of its own, or the difference below would only show that the character
        // was drawn.
        EXPECT_GT(inkedPixels(box), 20);
        EXPECT_GT(differingPixels(drawn, box), 20);
    }
}

// Every character the animated-text scramble sets can show is drawn from a face that has it, and
// some bundled face has it, so the program does not depend on what the machine has installed.
TEST(GlyphFallback, EveryScrambleCharacterHasAGlyphInABundledFace) {
    std::vector<QRawFont> bundled;
    QDirIterator it(testing::bundledFontsFolder(), {QStringLiteral("*.ttf")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        bundled.emplace_back(it.next(), kSize);
    }
    // With no faces loaded any_of would be false for each character; stopping here names the one
    // cause.
    ASSERT_FALSE(bundled.empty());
    const CanvasTextStyle style = interStyle();
    for (const ScrambleCharset& charset : scrambleCharsets) {
        for (const char32_t codePoint : charset.characters) {
            const std::string what = std::string(charset.name) + " U+" + QString::number(codePoint, 16).toStdString();
            const CanvasTextLayout layout(textOf(codePoint), style);
            ASSERT_EQ(layout.glyphRuns().size(), 1) << what;
            const QGlyphRun& run = layout.glyphRuns().front();
            EXPECT_TRUE(run.rawFont().supportsCharacter(codePoint))
                << what << " drawn from " << run.rawFont().familyName().toStdString();
            // Asked of the bundled faces apart from the run's own, since the run may come from a
            // face installed on the machine.
            EXPECT_TRUE(std::any_of(bundled.begin(), bundled.end(), [&](const QRawFont& font) {
                return font.supportsCharacter(codePoint);
            })) << what;
        }
    }
}

}  // namespace
}  // namespace orvelle
