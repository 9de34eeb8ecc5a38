/*
 * Checks how a text is broken into placed glyph units, with line, word and glyph counts, on
 * straight lines, in word swap mode and along a path. Nearly all tests go through one layout
 * function with a fixed canvas and font size, so expected positions can be worked out by hand,
 * while glyph widths come from the font and are only compared with each other. A path is used only
 * if the whole text fits on it; otherwise the result is the straight layout. The last test covers
 * the cache that keeps finished layouts by key.
 */
#include "text/paint/ai_text_layout.h"

#include <cmath>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "text/paint/overlay_font_text_style.h"

namespace orvelle {
namespace {

const QSizeF kCanvas(1280, 720);
constexpr double kFs = 60;

TextOverlayStyle::Ptr styleWith(const TextOverlayStyle::Changes& changes = {}) {
    return TextOverlayStyle().copyWith(changes);
}

std::shared_ptr<const AiTextLayout> straight(const QString& text, const TextOverlayStyle::Changes& changes = {},
                                             bool wordSwap = false) {
    // The style is a temporary, but it lives until the call has returned. Passing no path forces
    // straight lines.
    return layoutAiText(text, *styleWith(changes), kCanvas, std::nullopt, wordSwap, kFs);
}

TextAiLayout pathOf(const std::vector<std::pair<double, double>>& fractions, bool closed = false) {
    std::vector<TextAiPoint> points;
    for (const auto& [x, y] : fractions) {
        points.push_back(TextAiPoint().copyWith({.x = x, .y = y}));
    }
    // Orientation is switched on here so that the path tests can tell a followed path, which
    // reports it, from the straight fallback, which doesn't.
    return TextAiLayout().copyWith({.path = std::move(points), .closed = closed, .orientToPath = true});
}

TEST(AiTextLayout, EmptyTextIsOneEmptyLine) {
    const auto layout = straight("");
    EXPECT_TRUE(layout->units.empty());
    // The counts and the width bottom out at 1 although there are no units, so a count of 1 does
    // not mean that a first unit can be read.
    EXPECT_EQ(layout->lineCount, 1);
    EXPECT_EQ(layout->wordCount, 1);
    EXPECT_EQ(layout->glyphCount, 1);
    EXPECT_EQ(layout->width, 1.0);
    EXPECT_DOUBLE_EQ(layout->height, 1.2 * kFs);
    EXPECT_EQ(layout->bounds.center(), QPointF(640, 360));
}

TEST(AiTextLayout, CountsLinesWordsGlyphsAndSourceOffsets) {
    const auto blankLine = straight("a\n\nb");
    EXPECT_EQ(blankLine->lineCount, 3);
    ASSERT_EQ(blankLine->units.size(), 2u);
    const AiGlyphUnit& b = blankLine->units[1];
    // The empty line makes no unit but still uses up a line index. Both line breaks count in the
    // source offset: a is 0, the breaks are 1 and 2, b is 3.
    EXPECT_EQ(b.lineIndex, 2);
    EXPECT_EQ(b.wordIndex, 1);
    EXPECT_EQ(b.sourceOffset, 3);
    EXPECT_DOUBLE_EQ(blankLine->height, 3 * 1.2 * kFs);
    // Line centres step by the line height from the block's top.
    EXPECT_DOUBLE_EQ(b.center.y() - blankLine->units[0].center.y(), 2 * 1.2 * kFs);

    const auto words = straight("ab cd");
    ASSERT_EQ(words->units.size(), 5u);
    // A blank carries the word and glyph index of what follows it, so the space shares word 1 and
    // glyph 2 with the c. That is why five units give a glyph count of only 4.
    const int wordIndexes[] = {0, 0, 1, 1, 1};
    const int glyphIndexes[] = {0, 1, 2, 2, 3};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(words->units[i].wordIndex, wordIndexes[i]) << i;
        EXPECT_EQ(words->units[i].glyphIndex, glyphIndexes[i]) << i;
        EXPECT_EQ(words->units[i].isSpace, i == 2);
        EXPECT_GT(words->units[i].width, 0.0) << i;  // a blank has its advance too
    }
    EXPECT_EQ(words->wordCount, 2);
    EXPECT_EQ(words->glyphCount, 4);
    // Units follow each other by their advances.
    for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_NEAR(words->units[i].center.x() - words->units[i - 1].center.x(),
                    (words->units[i].width + words->units[i - 1].width) / 2.0, 1e-9);
    }

    // A surrogate pair is one unit and two offsets.
    const auto heart =
        straight(QString::fromUtf8("a\xF0\x9F\x92\x95"
                                   "b"));
    // The heart takes two UTF-16 units, so b sits at offset 1 + 2 = 3 although it is the third
    // unit.
    ASSERT_EQ(heart->units.size(), 3u);
    EXPECT_EQ(heart->units[1].text.size(), 2);
    EXPECT_EQ(heart->units[2].sourceOffset, 3);

    const auto blanks = straight("   ");
    EXPECT_EQ(blanks->units.size(), 3u);
    EXPECT_EQ(blanks->glyphCount, 1);
    EXPECT_EQ(blanks->wordCount, 1);
    const auto swapped = straight("   ", {}, true);
    // Word swap measures words, and blanks alone have none, so the width falls back to 1 while the
    // units still exist and sit at the canvas centre.
    EXPECT_EQ(swapped->width, 1.0);
    EXPECT_EQ(swapped->units[0].center, QPointF(640, 360));
}

TEST(AiTextLayout, WeightIndexRoundsHalvesUpAndStaysInRange) {
    // Weights go in steps of 100 from 100 to 900. The limit applies after rounding: 40 rounds to 0
    // and is then raised to 100.
    const std::pair<int64_t, int> cases[] = {{650, 700}, {649, 600}, {40, 100}, {1200, 900}, {-300, 100}};
    for (const auto& [index, weight] : cases) {
        EXPECT_EQ(overlayFontWeight(index), weight) << index;
    }
}

TEST(AiTextLayout, LinesAlignWithinTheBlock) {
    const QString text = "Hi\nthere all";
    for (const auto align : {TextOverlayAlign::left, TextOverlayAlign::center, TextOverlayAlign::right}) {
        const auto layout = straight(text, {.align = align});
        const QRectF& box = layout->bounds;
        // Alignment moves lines inside the block, never the block itself, which stays centred on
        // the canvas. The short line "Hi" is the one that shows the difference.
        EXPECT_NEAR(box.center().x(), 640, 1e-9);
        for (int line = 0; line < 2; ++line) {
            // The extent starts inside out, so the first unit of the line replaces both ends.
            double left = 1e9, right = -1e9;
            for (const auto& unit : layout->units) {
                if (unit.lineIndex == line) {
                    left = std::min(left, unit.center.x() - unit.width / 2);
                    right = std::max(right, unit.center.x() + unit.width / 2);
                }
            }
            if (align == TextOverlayAlign::left) {
                EXPECT_NEAR(left, box.left(), 1e-9);
            } else if (align == TextOverlayAlign::right) {
                EXPECT_NEAR(right, box.right(), 1e-9);
            } else {
                EXPECT_NEAR((left + right) / 2, 640, 1e-9);
            }
        }
    }
}

TEST(AiTextLayout, WordSwapCentresEveryWordOnTheCanvas) {
    const auto layout = straight("one\ntwo three", {}, true);
    // The line break only separates words here, since words take turns at one place instead of
    // being stacked.
    EXPECT_EQ(layout->lineCount, 1);
    EXPECT_EQ(layout->wordCount, 3);
    std::map<int, std::pair<double, double>> extents;
    for (const auto& unit : layout->units) {
        EXPECT_EQ(unit.center.y(), 360);
        // Blanks are left out because they carry the index of the next word and would widen its
        // extent to one side.
        if (!unit.isSpace) {
            // Inserts the inside-out start extent only for a word not met before; later units of
            // the word widen the entry already there.
            auto [it, inserted] = extents.try_emplace(unit.wordIndex, 1e9, -1e9);
            it->second.first = std::min(it->second.first, unit.center.x() - unit.width / 2);
            it->second.second = std::max(it->second.second, unit.center.x() + unit.width / 2);
        }
    }
    ASSERT_EQ(extents.size(), 3u);
    double widest = 0;
    for (const auto& [word, extent] : extents) {
        EXPECT_NEAR((extent.first + extent.second) / 2, 640, 1e-9);
        widest = std::max(widest, extent.second - extent.first);
    }
    // The words share one place, so the width is that of the widest word and not their sum.
    EXPECT_NEAR(layout->width, widest, 1e-9);
    EXPECT_DOUBLE_EQ(layout->height, 1.2 * kFs);
}

TEST(AiTextLayout, FollowsAPathOnlyWhenTheTextFitsNinetyFivePercentOfIt) {
    const QString text = "Along the way";
    const double width = straight(text)->width;
    // A straight three-point path across 80% of the canvas: its length is 0.8 × the canvas width.
    const auto layoutOn = [&](double canvasWidth, const TextAiLayout& path) {
        return layoutAiText(text, *styleWith(), QSizeF(canvasWidth, 720), path, false, kFs);
    };
    const TextAiLayout line = pathOf({{0.1, 0.5}, {0.5, 0.5}, {0.9, 0.5}});
    // Dividing by 0.8 × 0.949 makes the path exactly width / 0.949 long, so the text takes up
    // 94.9% of it, just under the limit. The 0.951 further down lands just over it.
    const auto fits = layoutOn(width / (0.8 * 0.949), line);
    ASSERT_TRUE(fits->path);
    EXPECT_TRUE(fits->orientToPath);
    const double total = fits->path->totalLength();
    const auto& first = fits->units.front();
    ASSERT_TRUE(first.pathFraction);
    // The run is centred on the path: half of the unused length comes before it, and a unit is
    // placed by its middle, hence the added half width.
    EXPECT_NEAR(*first.pathFraction, ((total - width) / 2 + first.width / 2) / total, 1e-9);
    EXPECT_NEAR(fits->width, fits->path->bounds().width(), 1e-9);
    // A flat path has bounds of zero height, yet the layout reports one font size.
    EXPECT_NEAR(fits->height, kFs, 1e-9);
    // The margin of 0.7 × 60 = 42 on each side is added to the path's bounds, not to those of the
    // text.
    EXPECT_EQ(fits->bounds, fits->path->bounds().adjusted(-0.7 * kFs, -0.7 * kFs, 0.7 * kFs, 0.7 * kFs));

    const auto tooLong = layoutOn(width / (0.8 * 0.951), line);
    EXPECT_FALSE(tooLong->path);
    EXPECT_FALSE(tooLong->units.front().pathFraction);
    EXPECT_FALSE(tooLong->orientToPath);
    // Two points are no path.
    EXPECT_FALSE(layoutOn(4000, pathOf({{0.1, 0.5}, {0.9, 0.5}}))->path);
}

TEST(AiTextLayout, ABrokenTextRunsAlongThePathAsOneLineWithAWordGapAtEachBreak) {
    // Preview tiles break long texts over lines; on a path those lines must read as the one-line text did.
    const TextAiLayout arc = pathOf({{0.08, 0.68}, {0.32, 0.34}, {0.68, 0.28}, {0.92, 0.62}});
    const auto onArc = [&](const QString& text) { return layoutAiText(text, *styleWith(), kCanvas, arc, false, kFs); };
    const auto oneLine = onArc("Above the Clouds");
    const auto broken = onArc("Above the\nClouds");
    ASSERT_TRUE(oneLine->path);
    ASSERT_TRUE(broken->path);
    EXPECT_EQ(broken->lineCount, 2);
    // The broken text has no unit for the break, so its units are the one-line text's without the second space.
    ASSERT_EQ(broken->units.size() + 1, oneLine->units.size());
    for (std::size_t i = 0, j = 0; i < broken->units.size(); ++i, ++j) {
        // "Above the" fills units 0 to 8, so from unit 9 on the one-line text is one unit ahead.
        if (i == 9) {
            ++j;  // the space the line break stands for
        }
        ASSERT_TRUE(broken->units[i].pathFraction);
        EXPECT_NEAR(*broken->units[i].pathFraction, *oneLine->units[j].pathFraction, 1e-9) << i;
    }
    // The whole run stays on the path: nothing is pushed past its end.
    EXPECT_LT(*broken->units.back().pathFraction, 1.0);

    // A run too long for the path keeps the straight lines even when its widest line alone would fit.
    const auto tooLong = layoutAiText("Above the clouds and over\nthe sea all the way home", *styleWith(),
                                      QSizeF(640, 360), arc, false, kFs / 2);
    EXPECT_FALSE(tooLong->path);
}

TEST(AiLayoutCache, TheThirtyThirdKeyEvictsTheFirstInsertedEvenWhenJustUsed) {
    AiLayoutCache cache;
    const auto style = styleWith();
    const auto request = [&](int i) {
        return cache.layoutFor("text " + std::to_string(i), *style, kCanvas, std::nullopt, false, kFs);
    };
    const auto first = request(0);
    for (int i = 1; i < 32; ++i) {
        request(i);
    }
    EXPECT_EQ(cache.size(), 32u);
    // This hit is what makes the test tell insertion order from recent use: a cache that refreshed
    // entries on use would drop text 1 next, not text 0.
    EXPECT_EQ(request(0), first);  // a hit hands the same layout back
    request(32);
    EXPECT_EQ(cache.size(), 32u);
    EXPECT_FALSE(cache.contains(AiLayoutCache::keyFor("text 0", *style, kCanvas, std::nullopt, false, kFs)));
    EXPECT_TRUE(cache.contains(AiLayoutCache::keyFor("text 1", *style, kCanvas, std::nullopt, false, kFs)));
    // The fill colour is not part of the key; the canvas size is.
    const auto red = styleWith({.fillColor = 0xFFFF0000});
    EXPECT_TRUE(cache.contains(AiLayoutCache::keyFor("text 1", *red, kCanvas, std::nullopt, false, kFs)));
    EXPECT_FALSE(cache.contains(AiLayoutCache::keyFor("text 1", *style, QSizeF(1280, 721), std::nullopt, false, kFs)));
}

}  // namespace
}  // namespace orvelle
