/*
 * Checks that laid-out text is shared by value: equal text, style and options give back the same
 * layout object, and a change in any one tried here gives another. Each changed request is also
 * compared with a layout built directly, so a cache that kept entries apart but laid them out
 * wrongly would fail too.
 */
#include "canvas/paint/kept_text_layouts.h"

#include <cmath>

#include <gtest/gtest.h>

namespace orvelle {
namespace {

CanvasTextStyle keptInterStyle(double size) {
    CanvasTextStyle style;
    style.family = QStringLiteral("Inter");
    style.fontSize = size;
    style.color = 0xFFFFFFFFu;
    return style;
}

TEST(KeptTextLayouts, SameTextStyleAndOptionsShareOneLayoutAndEveryOptionTellsThemApart) {
    // Two lines of unequal width, centred in a wider box, give the later cases something to
    // change: the alignments move the line starts, and a limit of one line drops the second.
    const QString text = QStringLiteral("a short line\nand a second, longer line");
    TextLayoutOptions options;
    options.maxWidth = 400.0;
    options.align = TextAlign::center;
    const auto first = cachedTextLayout(text, keptInterStyle(16.0), options);
    // The style is built anew here, so the match rests on its values and not on its identity.
    EXPECT_EQ(cachedTextLayout(text, keptInterStyle(16.0), options), first);

    // Each change to the key's parts gives a layout of its own, laid out as asked.
    TextLayoutOptions widest = options;
    widest.alignBox = TextAlignBox::widestLine;
    TextLayoutOptions clipped = options;
    clipped.maxLines = 1;
    TextLayoutOptions right = options;
    right.align = TextAlign::right;
    CanvasTextStyle bold = keptInterStyle(16.0);
    bold.fontWeight = 700;
    CanvasTextStyle unspaced = keptInterStyle(16.0);
    // Zero spacing may look the same as unset spacing, yet the key has to tell a set value from a
    // missing one.
    unspaced.letterSpacing = 0.0;
    CanvasTextStyle lineHeight = keptInterStyle(16.0);
    lineHeight.height = 1.0;
    // The text's last letter taken into the family's name: the two still make another key.
    CanvasTextStyle shiftedFamily = keptInterStyle(16.0);
    // Paired with the text plus "I": simply joined, both keys would read "...lineInter", so the
    // key must also keep where the text ends and the family begins.
    shiftedFamily.family = QStringLiteral("nter");
    // The nextafter case uses the very next double above 16.0, so a key that rounded the font size
    // would wrongly share the first layout.
    const struct {
        const char* name;
        QString text;
        CanvasTextStyle style;
        TextLayoutOptions options;
    } cases[] = {
        {"aligned within the widest line", text, keptInterStyle(16.0), widest},
        {"one line at most", text, keptInterStyle(16.0), clipped},
        {"aligned right", text, keptInterStyle(16.0), right},
        {"bold", text, bold, options},
        {"larger", text, keptInterStyle(16.5), options},
        {"larger by the last bit", text, keptInterStyle(std::nextafter(16.0, 17.0)), options},
        {"letters spaced by nothing rather than not set", text, unspaced, options},
        {"a line height set", text, lineHeight, options},
        {"text and family split elsewhere", text + QStringLiteral("I"), shiftedFamily, options},
        {"another text", QStringLiteral("a short line"), keptInterStyle(16.0), options},
    };
    for (const auto& c : cases) {
        const auto kept = cachedTextLayout(c.text, c.style, c.options);
        EXPECT_NE(kept, first) << c.name;
        const CanvasTextLayout fresh(c.text, c.style, c.options);
        // An assertion, because the loop indexes the kept lines by the fresh layout's count.
        ASSERT_EQ(kept->lines().size(), fresh.lines().size()) << c.name;
        for (std::size_t i = 0; i < fresh.lines().size(); ++i) {
            EXPECT_DOUBLE_EQ(kept->lines()[i].left, fresh.lines()[i].left) << c.name << " line " << i;
            EXPECT_DOUBLE_EQ(kept->lines()[i].width, fresh.lines()[i].width) << c.name << " line " << i;
        }
    }
}

}  // namespace
}  // namespace orvelle
