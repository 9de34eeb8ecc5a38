/*
 * Checks the small looping preview of a transition: its timing, its pixels and when it runs. A
 * cycle time is first turned into a progress from 0 to 1, which the tile then paints from two
 * scene pictures; a tile that does not animate shows a fixed still progress instead. The tests set
 * the animation's clock by hand, so they do not depend on real time passing. The row test adds the
 * pointer as the switch, and the last test compares the stills of eight kinds with a stored image.
 */
#include "editors/view/transition_preview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>

#include "editors/model/transition_preview_progress.h"
#include "editors/paint/transition_preview_frame.h"
#include "editors/view/transition_preview_row.h"
#include "theme/view/elided_text_label.h"
#include "support/golden_image.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

using enum TimelineTransitionKind;

// Draws the widget straight into an image at one pixel per unit, so the tile need not be shown on
// screen.
QImage renderTile(TransitionPreview& tile) {
    QImage image(tile.size(), QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    tile.render(&image);
    return image;
}

// Each channel of `actual` within 2 of `expected` scaled by `opacity` (over black) or shifted.
void expectPixel(const QImage& actual, QPoint at, QColor expected) {
    const QColor got = actual.pixelColor(at);
    EXPECT_NEAR(got.red(), expected.red(), 2) << at.x() << "," << at.y();
    EXPECT_NEAR(got.green(), expected.green(), 2) << at.x() << "," << at.y();
    EXPECT_NEAR(got.blue(), expected.blue(), 2) << at.x() << "," << at.y();
}

// Equals drawing the colour at this opacity over black: a channel of 200 at 0.56 becomes 112.
QColor scaled(QColor color, double opacity) {
    return QColor::fromRgbF(color.redF() * opacity, color.greenF() * opacity, color.blueF() * opacity);
}

}  // namespace

TEST(TransitionPreview, ProgressThroughOneCycle) {
    struct Case {
        double cycleMs;
        double progress;
    };
    // A cycle lasts 1600 ms: progress rests at 0 until 288, rises over 1024 ms and rests at 1 from
    // 1312. At 800 it is (800 - 288) / 1024 = 0.5, which a double holds exactly, so plain equality
    // works.
    for (const Case c : {Case{0, 0}, Case{287, 0}, Case{288, 0}, Case{800, 0.5}, Case{1312, 1}, Case{1599, 1}}) {
        EXPECT_EQ(transitionPreviewProgressAt(c.cycleMs), c.progress) << c.cycleMs;
    }
    EXPECT_EQ(transitionPreviewStillProgress(dipToWhite), 0.78);
    EXPECT_EQ(transitionPreviewStillProgress(wipe), 0.5);

    // The tile reads its loop's time within the current cycle.
    TransitionPreview tile(crossDissolve, true, 160, 90);
    EXPECT_EQ(tile.controller()->state(), QAbstractAnimation::Running);
    // 2400 ms is 800 ms into the second cycle.
    tile.controller()->setCurrentTime(1600 + 800);
    EXPECT_EQ(tile.progress(), 0.5);
}

TEST(TransitionPreview, StillTilesByPixel) {
    TransitionPreview dip(dipToBlack, false, 160, 90);
    // The enumerator needs its full name here, since a bare push in this initialiser would mean
    // the variable being declared.
    TransitionPreview push(TimelineTransitionKind::push, false, 160, 90);
    const QImage dipImage = renderTile(dip);
    const QImage pushImage = renderTile(push);
    TransitionScenePictures pictures;
    const auto& scenes = pictures.scenesFor(QSize(160, 90), 1.0);

    // The dip: the beach at 0.56 over black, nothing of the hills (which differ at these points).
    for (const QPoint at : {QPoint(40, 80), QPoint(110, 25), QPoint(80, 55), QPoint(20, 20)}) {
        // 0.56 is what progress 0.78 gives when the beach rises from black over the second half:
        // (0.78 - 0.5) / 0.5.
        expectPixel(dipImage, at, scaled(scenes.beach.pixelColor(at), 0.56));
    }
    // The push halfway: the hills' right half on the left, the beach's left half on the right.
    for (const QPoint at : {QPoint(10, 70), QPoint(60, 30), QPoint(79, 85)}) {
        // The push has gone 80 px, so x = 79 shows column 159, the last one of the hills.
        expectPixel(pushImage, at, scenes.hills.pixelColor(at + QPoint(80, 0)));
    }
    for (const QPoint at : {QPoint(90, 70), QPoint(140, 30), QPoint(150, 85)}) {
        expectPixel(pushImage, at, scenes.beach.pixelColor(at - QPoint(80, 0)));
    }
}

TEST(TransitionPreview, TurningAnimationOffShowsTheStillAtOnce) {
    TransitionPreview tile(dipToWhite, true, 160, 90);
    tile.controller()->setCurrentTime(1000);
    EXPECT_NEAR(tile.progress(), (1000.0 - 288) / 1024, 1e-12);
    tile.setAnimate(false);
    EXPECT_EQ(tile.progress(), 0.78);
    EXPECT_NE(tile.controller()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(tile.controller()->currentTime(), 0);
    // Turning animation off reset the clock to 0, which lies in the opening rest, so the loop
    // starts at 0 and not at the earlier 0.695.
    tile.setAnimate(true);
    EXPECT_EQ(tile.controller()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(tile.progress(), 0.0) << "the ramp starts again from 0";

    // Ticks only compose: the scenes are drawn once for the size.
    tile.show();
    // repaint paints nothing on a hidden widget, so without this wait the count below could be of
    // no drawing at all.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tile));
    for (const int ms : {100, 500, 900, 1300}) {
        tile.controller()->setCurrentTime(ms);
        tile.repaint();
    }
    EXPECT_EQ(tile.scenePictures().drawRuns(), 1);
}

TEST(TransitionPreview, RowAnimatesItsTileWhileHovered) {
    TransitionPreviewRow row(wipe, "Wipe");
    row.resize(200, 40);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    EXPECT_EQ(row.tile()->size(), QSize(56, 30));
    // QRect::right() is the last column inside the rectangle, hence the extra 1. A 56 px tile at x
    // = 8 ends at 63, and a label at 74 leaves 10 px.
    EXPECT_EQ(row.label()->x() - row.tile()->geometry().right() - 1, 10);
    // The pointer, moved by Qt Test, comes over the row, leaves, comes back and leaves again. It
    // leaves to the right, clear of where later tests' windows put their controls.
    QTest::mouseMove(&row, QPoint(150, 20));
    QTest::mouseMove(&row, QPoint(700, 20));
    EXPECT_FALSE(row.tile()->animate());
    QTest::mouseMove(&row, QPoint(150, 20));
    EXPECT_TRUE(row.tile()->animate());
    EXPECT_EQ(row.tile()->controller()->state(), QAbstractAnimation::Running);
    QTest::mouseMove(&row, QPoint(700, 20));
    EXPECT_FALSE(row.tile()->animate());
    // Without the pointer the tile is back at the wipe's still progress.
    EXPECT_EQ(row.tile()->progress(), 0.5);
}

TEST(TransitionPreview, StillTilesLookLikeTheirGolden) {
    const TimelineTransitionKind kinds[] = {crossDissolve, dipToBlack, dipToWhite, additiveDissolve,
                                            wipe,          push,       fadeIn,     fadeOut};
    QImage sheet(4 * 168, 2 * 98, QImage::Format_RGBA8888_Premultiplied);
    sheet.fill(QColor(0xFF0F1520));
    QPainter painter(&sheet);
    for (int index = 0; index < 8; ++index) {
        TransitionPreview tile(kinds[index], false, 160, 90);
        // Each cell is 168 x 98, the tile plus 4 px around it. Index 5 is column 1 of row 1, drawn
        // at (172, 102). The order of kinds decides the cell, so changing it changes the golden.
        painter.drawImage(QPoint(4 + (index % 4) * 168, 4 + (index / 4) * 98), renderTile(tile));
    }
    painter.end();
    EXPECT_TRUE(matchesGolden(sheet, "transition_preview_stills", 4, 0.01));
}
