/*
 * Checks the built-in text presets from their stored values through to the tiles that offer them.
 * textCreationPresets() is the common source: its entries are compared with a table, read back
 * from the drag payloads of the tiles, and drawn as still pictures. Hover and focus decide whether
 * a tile plays a moving preview or shows its still, so that test works on an exposed window. The
 * still preview is tested on two paths, picture() drawing at once and a paint that leaves the text
 * to a worker, with drawRuns() counting the drawings. Preset order matters, since rows, tiles and
 * sheet cells are found by index.
 */
#include "editors/view/text_preset_collection.h"

#include <gtest/gtest.h>

#include <QDrag>
#include <QMimeData>
#include <QPainter>
#include <QTest>

#include "editors/model/text_creation_presets.h"
#include "editors/view/animated_ai_text_preview.h"
#include "support/event_loop.h"
#include "support/golden_image.h"
#include "support/painted_alone.h"
#include "theme/view/tile_drag_source.h"
#include "timeline/model/overlay_timeline_drag_payload.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

TEST(TextCreationPresets, FifteenPresetsCarryTheirLookMotionAndPlacement) {
    struct Row {
        const char* id;
        const char* label;
        const char* content;
        const char* font;
        int weight;
        TextOverlayAlign align;
        const char* in;
        int inMs;
        TextAiUnit inUnit;
        const char* out;
        int outMs;
        bool title;  // else the lower third
    };
    using enum TextAiUnit;
    using enum TextOverlayAlign;
    // Rows are matched to presets by index, so they stand in the order of textCreationPresets(). A
    // preset that is added or moved needs its row at the same position, or the rows after it fail
    // too.
    const Row rows[] = {
        {"simpleTitle", "Simple Title", "Your Title", "inter", 700, center, "riseIn", 700, block, "sinkOut", 650, true},
        {"cleanLowerThird", "Lower Third", "Name\nRole", "inter", 600, left, "maskRiseIn", 650, line, "lineFadeOut",
         600, false},
        {"locationTag", "Location Tag", "Yosemite, CA", "montserrat", 700, center, "fadeIn", 500, block, "fadeOut", 500,
         false},
        {"chapterTitle", "Chapter Title", "Chapter 01", "montserrat", 400, center, "lineFadeIn", 1000, line,
         "trackingOut", 900, true},
        {"quoteReveal", "Quote Reveal", "Make it count", "playfairDisplay", 700, center, "lineFadeIn", 900, line,
         "fadeOut", 500, true},
        {"tutorialCallout", "Callout", "Check this setting", "inter", 600, left, "maskRiseIn", 500, block, "fadeOut",
         500, false},
        {"hookHeadline", "Hook Headline", "Watch this", "anton", 600, center, "wordPunchIn", 500, word, "fadeOut", 500,
         true},
        {"typewriterCursor", "Typewriter", "New mission", "jetbrainsMono", 600, center, "typeOnIn", 1200, char_,
         "typeOffOut", 800, true},
        {"kineticPop", "Kinetic Pop", "Let\u2019s go", "poppins", 900, center, "wordPunchIn", 500, word, "popOut", 500,
         true},
        {"rollingUpdate", "Rolling Update", "Update incoming", "oswald", 600, center, "rollIn", 500, word, "rollOut",
         500, false},
        {"neonSignal", "Neon Signal", "Night Flight", "russoOne", 600, center, "glowBloomIn", 500, block, "glowFadeOut",
         500, true},
        {"comicBurst", "Comic Burst", "LET\u2019S GO!", "bangers", 600, center, "wordPunchIn", 500, word, "popOut", 500,
         true},
        {"heartFloat", "Heart Float", "Best Day Ever", "pacifico", 600, center, "riseIn", 500, block, "fadeOut", 500,
         true},
        {"flightPath", "Flight Path", "Above the Clouds", "montserrat", 700, center, "gradientWipeIn", 500, block,
         "fadeOut", 500, true},
        {"endCard", "End Card", "Thanks for watching", "inter", 700, center, "blurFadeIn", 900, block, "glowFadeOut",
         900, true},
    };
    const auto& presets = textCreationPresets();
    // Stops here on a count mismatch, because the loop indexes rows by preset position and would
    // read past the table if there were more presets than rows.
    ASSERT_EQ(presets.size(), std::size(rows));
    for (std::size_t index = 0; index < presets.size(); ++index) {
        const Row& row = rows[index];
        const TextCreationPreset& preset = presets[index];
        const TextOverlayData& data = *preset.data;
        const TextOverlayStyle& style = *data.style();
        SCOPED_TRACE(row.id);
        EXPECT_EQ(preset.id, row.id);
        EXPECT_EQ(preset.label, row.label);
        EXPECT_EQ(data.content(), row.content);
        EXPECT_EQ(data.creationPresetId(), row.id);
        // The preset's id goes into creationPresetId() alone; these two ids stay unset.
        EXPECT_FALSE(data.presetId());
        EXPECT_FALSE(data.sourceAiMediaId());
        EXPECT_EQ(data.aiSpecVersion(), 1);
        EXPECT_EQ(*data.animations(), TextOverlayAnimations()) << "the default classic animations";
        EXPECT_EQ(style.fontFamily(), row.font);
        EXPECT_EQ(style.fontWeightIndex(), row.weight);
        EXPECT_EQ(style.align(), row.align);
        // Has to stop the test on failure, since the lines below dereference the animation.
        ASSERT_TRUE(data.aiAnim());
        EXPECT_EQ(data.aiAnim()->in().preset(), row.in);
        EXPECT_EQ(data.aiAnim()->in().durationMs(), row.inMs);
        EXPECT_EQ(data.aiAnim()->in().unit(), row.inUnit);
        EXPECT_EQ(data.aiAnim()->out().preset(), row.out);
        EXPECT_EQ(data.aiAnim()->out().durationMs(), row.outMs);
        // Offsets and sizes are fractions of the canvas. The title box is centred across it, 0.18
        // + 0.64 + 0.18 = 1, and spans 0.38 to 0.60 of the height. The lower third starts 0.08
        // from the left and ends at 0.72 + 0.18 = 0.90 of the height.
        const OverlayOffset offset = row.title ? OverlayOffset{0.18, 0.38} : OverlayOffset{0.08, 0.72};
        const OverlaySize size = row.title ? OverlaySize{0.64, 0.22} : OverlaySize{0.56, 0.18};
        EXPECT_EQ(preset.placement.offset, offset);
        EXPECT_EQ(preset.placement.size, size);
        // Every preset has entered by 2400 ms and not begun leaving before 4000 - out.
        EXPECT_LE(row.inMs, 2400);
        // The longest entrance in the table takes 1200 ms and the longest exit 900 ms, which
        // starts at 3100, so 2400 falls in the settled stretch of each preset. A longer animation
        // that breaks either bound would put that instant in the middle of a movement.
        EXPECT_GE(4000 - row.outMs, 2400);
    }

    // The values the table above does not show, where a slip would change the look.
    const auto byId = [&](const char* id) -> const TextOverlayData& {
        // Finds the preset by a linear search and returns a reference into the shared list. An
        // unknown id, such as a typing slip in a check below, throws and so fails the test instead
        // of handing back a null to dereference.
        for (const TextCreationPreset& preset : presets) {
            if (preset.id == id) {
                return *preset.data;
            }
        }
        throw std::logic_error(id);
    };
    EXPECT_EQ(byId("simpleTitle").style()->shadow()->color(), 0xB3000000);
    EXPECT_EQ(byId("cleanLowerThird").style()->background()->shape(), "lowerThird");
    EXPECT_TRUE(byId("cleanLowerThird").style()->background()->fillCanvas());
    EXPECT_FALSE(byId("locationTag").style()->background()->fillCanvas());
    EXPECT_EQ(byId("locationTag").aiAnim()->particles().at(0).preset(), "locationPinPulse");
    EXPECT_EQ(byId("locationTag").aiAnim()->particles().at(0).count(), 4);
    EXPECT_DOUBLE_EQ(byId("chapterTitle").style()->letterSpacingEm(), 0.28);
    EXPECT_TRUE(byId("quoteReveal").style()->italic());
    // hookHeadline and kineticPop have the same entrance, unit and length in the table. The
    // falloff is what tells them apart here: smooth for this one, unset for kineticPop.
    EXPECT_EQ(byId("hookHeadline").aiAnim()->in().order(), TextAiOrder::centerOut);
    EXPECT_EQ(byId("hookHeadline").aiAnim()->in().falloff(), TextAiFalloff::smooth);
    EXPECT_DOUBLE_EQ(byId("hookHeadline").style()->fontSizeFrac(), 0.1);
    EXPECT_DOUBLE_EQ(byId("hookHeadline").aiAnim()->behaviors().at(0).intensity(), 0.45);
    EXPECT_EQ(byId("typewriterCursor").aiAnim()->in().beam()->style(), "caret");
    EXPECT_FALSE(byId("kineticPop").aiAnim()->in().falloff());
    EXPECT_EQ(byId("comicBurst").aiAnim()->particles().at(0).at(), TextAiParticleAt::inEnd);
    EXPECT_EQ(byId("comicBurst").style()->background()->color(), 0xFFE11D48);
    EXPECT_EQ(byId("heartFloat").aiAnim()->particles().size(), 2u);
    EXPECT_EQ(byId("heartFloat").aiAnim()->particles().at(0).color(), 0xFFFB7185);
    // The second particle effect carries no colour of its own, unlike the first, so an unset value
    // is expected and not a default colour.
    EXPECT_FALSE(byId("heartFloat").aiAnim()->particles().at(1).color());
    // Guards the two dereferences of the layout that follow.
    ASSERT_TRUE(byId("flightPath").aiAnim()->layout());
    EXPECT_EQ(byId("flightPath").aiAnim()->layout()->path().size(), 4u);
    EXPECT_TRUE(byId("flightPath").aiAnim()->layout()->orientToPath());
    EXPECT_DOUBLE_EQ(byId("endCard").style()->background()->paddingEm(), 0.55);
}

TEST(TextPresetCollection, TilesDragTheirPresetAndLoopWhileHoveredOrFocused) {
    TextPresetCollection collection;
    collection.resize(320, 900);
    collection.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&collection));
    ASSERT_EQ(collection.tiles().size(), 15u);
    for (TextCreationPresetTile* tile : collection.tiles()) {
        // makeMimeData() hands over a new object that the caller owns, so the unique_ptr frees it
        // on each turn.
        std::unique_ptr<QMimeData> mime(tile->makeMimeData());
        const auto payload = readOverlayTimelineDragPayload(*mime);
        ASSERT_TRUE(payload) << tile->preset().id;
        EXPECT_EQ(payload->overlayId, "textOverlay");
        // Compares the overlays by value: the payload's text is what the reader rebuilt from the
        // mime data, so a field lost on the way would show up here.
        EXPECT_EQ(*payload->textData, *tile->preset().data) << tile->preset().id;
        EXPECT_EQ(payload->offsetHint, tile->preset().placement.offset);
        EXPECT_EQ(payload->sizeHint, tile->preset().placement.size);
    }
    // The third tile is locationTag, as in the table of the first test, because the tiles keep the
    // order of the presets.
    TextCreationPresetTile* tile = collection.tiles()[2];
    EXPECT_EQ(tile->objectName(), "text-creation-preset-locationTag");
    EXPECT_EQ(tile->accessibleName(), "Location Tag text preset");
    // Width and height are whole pixels, so the ratio can only come near 0.92. The drag picture of
    // 140 x 152 has nearly the same shape, 0.921.
    EXPECT_NEAR(static_cast<double>(tile->width()) / tile->height(), 0.92, 0.02);

    // Parks the pointer in the corner, outside the tile, so that the next move really enters it
    // wherever the pointer was before.
    QTest::mouseMove(&collection, QPoint(1, 1));
    QTest::mouseMove(tile, tile->rect().center());
    ASSERT_TRUE(tile->hovered());
    // The moving preview exists only while the tile is hovered: it is expected here and must be
    // null again after the pointer leaves, when the still takes its place.
    ASSERT_NE(tile->animated(), nullptr);
    EXPECT_TRUE(tile->animated()->isVisible());
    EXPECT_FALSE(tile->still()->isVisible());
    QTest::mouseMove(&collection, QPoint(1, 1));
    EXPECT_FALSE(tile->hovered());
    EXPECT_EQ(tile->animated(), nullptr);
    EXPECT_TRUE(tile->still()->isVisible());
    tile->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(tile->hovered()) << "the focus highlight plays it too";
    // Giving focus to the neighbour takes it from this tile, which must stop its preview just as a
    // leaving pointer does.
    collection.tiles()[3]->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(tile->hovered());

    // A drag shows the tile at 140 x 152 held where it was grabbed, the tile faded meanwhile.
    bool faded = false;
    // The runner receives the finished QDrag, so its picture, hot spot and payload can be checked
    // while the drag is under way. If it is never called, faded stays false and the check after
    // the move fails.
    tile->dragSource().setDragRunner([&](QDrag& drag) {
        faded = tile->graphicsEffect() != nullptr;
        EXPECT_EQ(drag.pixmap().size(), TextCreationPresetTile::kDragImageSize);
        // The grab point is scaled from the tile to the drag picture in whole numbers, rounding
        // down. On a tile of 100 x 109 the press at (10, 20) becomes 1400 / 100 = 14 and 3040 /
        // 109 = 27.
        EXPECT_EQ(drag.hotSpot(), QPoint(10 * 140 / tile->width(), 20 * 152 / tile->height()));
        EXPECT_EQ(readOverlayTimelineDragPayload(*drag.mimeData())->textData->creationPresetId(), "locationTag");
    });
    QTest::mousePress(tile, Qt::LeftButton, {}, QPoint(10, 20));
    // Moves 40 px each way from the press, well beyond Qt's default drag start distance of 10 px.
    QTest::mouseMove(tile, QPoint(50, 60));
    EXPECT_TRUE(faded);
    EXPECT_EQ(tile->graphicsEffect(), nullptr);
}

TEST(TextPresetCollection, StillTilesShowTheSettledTextAndRepaintFromTheirPicture) {
    constexpr int kTileWidth = 140;
    constexpr int kTileHeight = 118;
    const auto& presets = textCreationPresets();
    // Five columns and three rows with 4 px gaps make 724 x 370, exactly enough for 15 presets. A
    // sixteenth would be drawn at y = 370, below the sheet, and escape the comparison.
    QImage sheet(5 * (kTileWidth + 4) + 4, 3 * (kTileHeight + 4) + 4, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xFF0F1520));
    QPainter painter(&sheet);
    for (std::size_t index = 0; index < presets.size(); ++index) {
        StaticAiTextPreview still(presets[index].id, presets[index].data);
        still.resize(kTileWidth, kTileHeight);
        const QImage picture = still.picture();
        EXPECT_EQ(still.drawRuns(), 1);
        still.picture();
        EXPECT_EQ(still.drawRuns(), 1) << "an unchanged size draws nothing again";
        // Index 7, for example, is column 2 of row 1 and lands at (4 + 2 * 144, 4 + 122) = (292,
        // 126).
        painter.drawImage(QPoint(4 + static_cast<int>(index % 5) * (kTileWidth + 4),
                                 4 + static_cast<int>(index / 5) * (kTileHeight + 4)),
                          picture);
    }
    // The painter lives until the test returns, so it is ended by hand before the sheet is read.
    painter.end();
    EXPECT_TRUE(matchesGolden(sheet, "text_preset_stills", 6, 0.02));
}

// A pane shows a dozen stills at once: their first paint shows the ground and leaves the text to a
// worker, whose picture then shows, the same as one drawn here.
TEST(TextPresetCollection, AStillsFirstPaintShowsTheGroundAndItsTextFollowsFromAWorker) {
    const TextCreationPreset& preset = textCreationPresets().front();
    const QSize size(140, 118);
    StaticAiTextPreview still(preset.id, preset.data);
    still.resize(size);
    // QImage counts pictures of different formats as unequal, so both sides of each comparison are
    // brought to the same format.
    const QImage ground = aiTextPreviewGround(size, QSizeF(size), 1.0).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(orvelle::testing::paintedAlone(still), ground) << "the first paint waited for the text";
    ASSERT_TRUE(waitUntil([&] { return still.pictureFits(1.0); }, 20000)) << "the worker's picture never came";
    EXPECT_EQ(still.drawRuns(), 1);
    // A second preview that never went through a worker gives the reference, because picture()
    // draws before it returns.
    StaticAiTextPreview drawnHere(preset.id, preset.data);
    drawnHere.resize(size);
    const QImage expected = drawnHere.picture().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage shown = orvelle::testing::paintedAlone(still);
    // Without this check the equality below would also hold if both previews had drawn nothing but
    // the ground.
    EXPECT_NE(shown, ground) << "the text never showed";
    EXPECT_EQ(shown, expected);
    // Painted only for its effect on the counter; the picture itself is dropped.
    orvelle::testing::paintedAlone(still);
    EXPECT_EQ(still.drawRuns(), 1) << "a repaint at the same size drew again";
}

}  // namespace
