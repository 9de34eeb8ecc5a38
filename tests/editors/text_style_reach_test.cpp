// Every colour swatch and every style preset in reach of a mouse at the widths the studio's right
// panel gives the Style tab.
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "editors/model/text_style_palette.h"
#include "editors/view/editor_controls.h"
#include "editors/view/text_editor_style_tab.h"
#include "editors/view/text_style_controls.h"
#include "text_editor_harness.h"

namespace orvelle {
namespace {

TEST(TextStyleReach, SwatchesRunOnInASecondRowWhereTheRowIsNarrow) {
    const int count = static_cast<int>(kTextStylePalette.size());
    for (const int width : {180, 236, 268, 320}) {
        ColorSwatchRow row;
        row.resize(width, row.heightForWidth(width));
        const bool fitsOneRow = count * (ColorSwatchRow::kSwatchSize + ColorSwatchRow::kSwatchGap) + 4 <= width;
        EXPECT_EQ(row.heightForWidth(width) > ColorSwatchRow::kSwatchSize + 4, !fitsOneRow) << width;
        for (int index = 0; index < count; ++index) {
            EXPECT_TRUE(row.rect().contains(row.swatchRect(index))) << "swatch " << index << " at " << width << " px";
        }
        // The last one is picked where it is drawn.
        QSignalSpy picked(&row, &ColorSwatchRow::swatchPicked);
        QTest::mouseClick(&row, Qt::LeftButton, {}, row.swatchRect(count - 1).center());
        ASSERT_EQ(picked.size(), 1) << width;
        EXPECT_EQ(picked.front().front().value<int64_t>(), kTextStylePalette.back().argb) << width;
    }
}

TEST(TextStyleReach, AVerticalWheelScrollsThePresetStripSideways) {
    testing::TextEditorHarness harness;
    harness.editor().setFixedWidth(300);
    harness.show();
    QTest::mouseClick(harness.find<SegmentedControl>(QStringLiteral("text-editor-tabs"))->segment(1), Qt::LeftButton);
    auto* strip = harness.find<QScrollArea>(QStringLiteral("text-style-presets"));
    ASSERT_TRUE(strip);
    QScrollBar* bar = strip->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the presets fit the strip: nothing to reach";
    const auto wheel = [&](int delta) {
        const QPointF at = strip->viewport()->rect().center();
        QWheelEvent event(at, strip->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(strip->viewport(), &event);
        return event.isAccepted();
    };
    // Down the wheel goes on until the last preset is in view; at the end it passes to the panel.
    for (int notch = 0; notch < 40 && bar->value() < bar->maximum(); ++notch) EXPECT_TRUE(wheel(-120));
    EXPECT_EQ(bar->value(), bar->maximum());
    const PresetTile* last = harness.editor().styleTab()->presetTiles().back();
    EXPECT_TRUE(strip->viewport()->rect().contains(last->mapTo(strip->viewport(), last->rect().center())))
        << "the last preset is still out of reach";
    EXPECT_FALSE(wheel(-120)) << "at the strip's end the wheel should scroll the panel";
    // And back up.
    for (int notch = 0; notch < 40 && bar->value() > 0; ++notch) wheel(120);
    EXPECT_EQ(bar->value(), 0);
}

}  // namespace
}  // namespace orvelle
