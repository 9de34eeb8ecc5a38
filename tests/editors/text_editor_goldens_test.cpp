/*
 * Compares pictures of the editor's three tabs and of the style preset tiles with stored golden
 * images. Editor pictures are grabbed from a live harness window once its layout has settled, and
 * tabs are switched by clicking their segments. Tiles are painted straight into an image without
 * any widget, so they are held to a tighter tolerance of 8.
 */
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include "editors/paint/text_style_preset_tile.h"
#include "editors/view/editor_controls.h"
#include "support/event_loop.h"
#include "support/golden_image.h"
#include "theme/paint/studio_theme.h"
#include "text/model/text_style_presets.h"
#include "text_editor_harness.h"

namespace orvelle {
namespace {

using testing::TextEditorHarness;

// Widgets draw through the platform style; a loose match keeps the check on layout and colours.
constexpr int kScreenTolerance = 24;
constexpr double kScreenShare = 0.01;

// Call it after the tab or text has changed. The first drain lets the layout settle so that
// adjustSize sees the final rows, and the second handles what the resize itself causes. The
// conversion gives the picture one fixed pixel format whatever the platform grabs in.
QImage grabEditor(TextClipSettingsEditor& editor) {
    // Layouts settle on the event loop: rows hidden by the last refresh leave first.
    testing::drainEvents();
    editor.adjustSize();
    testing::drainEvents();
    return editor.grab().toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

TEST(TextEditorPictures, TextAndStyleTabs) {
    // Two lines of content bring the line height row into the picture, which a single line would
    // leave out.
    const auto text = TextOverlayData::defaultOverlay()->copyWith({.content = "Ridge run\nday two"});
    TextEditorHarness harness(text);
    harness.show();
    EXPECT_TRUE(testing::matchesGolden(grabEditor(harness.editor()), "text_editor_text_tab", kScreenTolerance,
                                       kScreenShare));
    // Segments count from 0: Text, Style, Motion. The second picture therefore shows the same clip
    // as the first.
    QTest::mouseClick(harness.find<SegmentedControl>(QStringLiteral("text-editor-tabs"))->segment(1), Qt::LeftButton);
    EXPECT_TRUE(testing::matchesGolden(grabEditor(harness.editor()), "text_editor_style_tab", kScreenTolerance,
                                       kScreenShare));
}

TEST(TextEditorPictures, MotionTab) {
    // Both kinds of motion are set, a 1200 ms typewriter and a per-character phase at 70 ms
    // intervals, so the tab is drawn with values that differ from an untouched clip.
    const auto typewriter = TextOverlayAnimations().copyWith(
        {.inAnim = TextAnimSpec().copyWith({.kind = TextAnimKind::typewriter, .durationMs = 1200})});
    const auto anim = TextAiAnim().copyWith({.in = TextAiPhase().copyWith(
                                                 {.unit = TextAiUnit::char_,
                                                  .timing = TextAiPhaseTiming().copyWith({.intervalMs = 70})})});
    TextEditorHarness harness(TextOverlayData::defaultOverlay()->copyWith(
        {.content = "Drop in", .animations = typewriter, .aiAnim = anim}));
    harness.show();
    QTest::mouseClick(harness.find<SegmentedControl>(QStringLiteral("text-editor-tabs"))->segment(2), Qt::LeftButton);
    EXPECT_TRUE(testing::matchesGolden(grabEditor(harness.editor()), "text_editor_motion_tab", kScreenTolerance,
                                       kScreenShare));
}

TEST(TextEditorPictures, EveryStylePresetTile) {
    for (const TextStylePreset& preset : textStylePresets()) {
        // Twice the tile's size, so the golden shows the look in detail.
        // On the tile's dark ground, so light and hollow looks show.
        QImage tile(144, 92, QImage::Format_RGBA8888_Premultiplied);
        tile.fill(QColor::fromRgba(theme::kPageBackground));
        QPainter painter(&tile);
        // A tile of 72 × 46 at scale 2 matches the 144 × 92 target.
        painter.drawImage(QRectF(0, 0, 144, 92), paintTextStylePresetTile(preset.style, QSize(72, 46), 2.0));
        painter.end();
        // The golden's name comes from the preset's id, so a new or renamed preset needs its own
        // picture.
        EXPECT_TRUE(testing::matchesGolden(tile, QString::fromStdString("text_style_preset_" + preset.id), 8, 0.01))
            << preset.id;
    }
}

}  // namespace
}  // namespace orvelle
