/*
 * Checks how a GPS clip on the timeline is selected, moved, trimmed, described and removed. Some
 * tests call the panel state directly with a pixel distance and a zoom; others send mouse events
 * to a track view built over the same project and panel state. Either way the edit lands in the
 * project, and the checks read the clip, the selection and the undo stack back from there. A
 * gesture is a begin, then moves or trims, then a finish, and it must not leave an edit
 * transaction open.
 */
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/menu_steps.h"
#include "support/timeline_builders.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/panel_test_values.h"
#include "timeline_panel/paint/gps_clip_box_painter.h"
#include "timeline_panel/view/timeline_track_view.h"

namespace orvelle {
namespace {

using namespace testing;

// In px per ms: 50 px of pointer travel is 500 ms, and the 4000 ms clip spans about 400 px.
constexpr double kGpsZoom = 0.1;

// A 2 h GPS track "gps" with 4500 points; staging clip "g" shows its first 4 s from 5 s on, beside
// a main-track clip 0–20 s.
class GpsRowTest : public ::testing::Test {
protected:
    GpsRowTest() {
        auto track = std::make_shared<GpsAsset>();
        track->assetId = "gps";
        track->displayName = "Morning ride";
        track->sampleCount = 4500;
        track->startEpochMs = 0;
        track->endEpochMs = 7'200'000;
        Project loaded;
        loaded.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
        loaded.gpsAssets = makeSharedList<GpsAsset::Ptr>({track});
        loaded.timeline =
            timelineOf({videoClip("v", 0, 20000)})
                ->copyWith(
                    {.gpsStagingClips = makeSharedList<GpsStagingClip::Ptr>({stagingClip("g", "gps", 5000, 0, 4000)})});
        project.loadProject(loaded);
    }
    // Reads the clip from the project's current timeline on each call, so a check after an edit
    // sees the edited clip. The list must not be empty, which is why the removal test looks at the
    // list itself.
    GpsStagingClip::Ptr staging() const { return project.timeline()->gpsStagingClips->front(); }

    // The panel state is built on the project, so the project is declared first and outlives it.
    ProjectState project{nullptr};
    TimelinePanelState panel{project};
};

TEST_F(GpsRowTest, AClickSelectsWithoutAnUndoStepAndADragIsOne) {
    project.selectVideoClip("v");
    // Counted after the selection above, so only what the gestures add is measured.
    const std::size_t undoBefore = project.undoStack().size();
    panel.beginGpsClipGesture(staging());
    panel.finishGpsClipGesture();
    EXPECT_EQ(project.selectedGpsClipId(), std::optional<std::string>("g"));
    EXPECT_FALSE(project.selectedClipId().has_value()) << "the other selections go";
    EXPECT_EQ(project.undoStack().size(), undoBefore);

    panel.beginGpsClipGesture(staging());
    // Moves add up within a gesture: 300 px at 0.1 px per ms is 3000 ms, so 5000 becomes 2000. The
    // second move would give -1000 and is held at 0.
    panel.moveGpsClip(-300, kGpsZoom);  // 3 s earlier
    panel.moveGpsClip(-300, kGpsZoom);  // would be before 0
    EXPECT_DOUBLE_EQ(staging()->timelineStartMs, 0.0);
    // A distance that is not a number must leave the start alone; once stored, it would spoil
    // every later sum made with it.
    panel.moveGpsClip(kPanelNaN, kGpsZoom);
    EXPECT_DOUBLE_EQ(staging()->timelineStartMs, 0.0);
    panel.finishGpsClipGesture();
    // Three move calls between one begin and one finish make a single undo step.
    EXPECT_EQ(project.undoStack().size(), undoBefore + 1);
    EXPECT_FALSE(project.isEditTransactionOpen());
}

TEST_F(GpsRowTest, TrimsKeepFiftyMillisecondsAndTheStartWithinTimeZero) {
    panel.beginGpsClipGesture(staging());
    // 1000 px is 10,000 ms, far more than the 4000 ms the clip has, so the trim stops at the
    // shortest length allowed.
    panel.trimGpsClipEnd(-1000, kGpsZoom);
    EXPECT_DOUBLE_EQ(staging()->lengthMs(), 50.0);
    panel.finishGpsClipGesture();
    panel.beginGpsClipGesture(staging());
    // The timeline has 5000 ms of room to the left, but the clip already begins at source time 0.
    // The source limit stops the trim, and the timeline start has to stay with it.
    panel.trimGpsClipStart(-1000, kGpsZoom);
    EXPECT_DOUBLE_EQ(staging()->sourceInMs, 0.0) << "source time 0 is the limit";
    EXPECT_DOUBLE_EQ(staging()->timelineStartMs, 5000.0);
    panel.finishGpsClipGesture();
}

TEST_F(GpsRowTest, TextsTellAttachedFromUnmatched) {
    // Minutes run on past 60 and there is no hours part: 4,500,000 ms is 4500 s, or 75:00. In the
    // next case the 499 ms left over do not carry to another second.
    EXPECT_EQ(gpsClipDurationText(4'500'000), QStringLiteral("75:00"));
    EXPECT_EQ(gpsClipDurationText(61'499), QStringLiteral("1:01"));
    // A copy is changed, so the clip in the project keeps its 4 s for the checks further down.
    auto longClip = std::make_shared<GpsStagingClip>(*staging());
    longClip->sourceOutMs = 4'500'000;
    GpsClipTexts texts = gpsClipTexts(project, *longClip);
    // The count is that of the whole track, not of the part shown: 75 of its 120 minutes still
    // read 4500 points.
    EXPECT_EQ(texts.info, QStringLiteral("4500 pts · 75:00"));
    EXPECT_EQ(texts.tooltip, QStringLiteral("Morning ride\nUnmatched GPS · 4500 pts · 75:00"));

    auto binding = std::make_shared<ExternalTelemetryBinding>();
    binding->gpsAssetId = "gps";
    auto bound = std::make_shared<VideoClip>(*project.videoClipById("v"));
    bound->externalTelemetryBindings = makeSharedList<ExternalTelemetryBinding::Ptr>({binding});
    // A clip counts as attached once a video clip has a binding to its GPS asset; the staging clip
    // itself is not changed for this.
    project.applyTimeline(project.timeline()->copyWith({.videoClips = makeSharedList<VideoClip::Ptr>({bound})}));
    EXPECT_TRUE(gpsClipTexts(project, *staging()).attached);

    auto orphan = std::make_shared<GpsStagingClip>(*staging());
    orphan->assetId = "gone";
    EXPECT_EQ(gpsClipTexts(project, *orphan).name, QStringLiteral("GPS data"));
    // An asset the project does not have gives no point count, so only the clip's own length is
    // left to show.
    EXPECT_EQ(gpsClipTexts(project, *orphan).info, QStringLiteral("0:04"));
    EXPECT_FALSE(gpsClipTexts(project, *orphan).attached);

    // Handles only on a selected clip at least 32 px wide.
    EXPECT_TRUE(GpsClipBoxPainter::showsHandles({.selected = true, .spanPx = 32}));
    EXPECT_FALSE(GpsClipBoxPainter::showsHandles({.selected = true, .spanPx = 31.9}));
    EXPECT_FALSE(GpsClipBoxPainter::showsHandles({.selected = false, .spanPx = 400}));
}

// The row under the ruler at zoom 0.1: "g" at x 616–1014 px, y 22 + 17 … 22 + 41.
TEST_F(GpsRowTest, TheRowIsDrivenWithThePointer) {
    project.setTimelinePxPerMs(0.2);
    project.setTimelinePxPerMs(kGpsZoom);
    TimelineTrackView view(project, panel);
    view.resize(1100, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    drainEvents();
    QWidget* viewport = view.viewport();
    const std::size_t undoBefore = project.undoStack().size();
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(700, 50));
    // The 50 px to the left are 500 ms, so 5000 becomes 4500; the whole way from the press counts.
    QTest::mouseMove(viewport, QPoint(650, 50));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(650, 50));
    EXPECT_DOUBLE_EQ(staging()->timelineStartMs, 4500.0);
    EXPECT_EQ(project.undoStack().size(), undoBefore + 1);

    // A secondary press opens the menu; "Remove GPS clip" removes the clip.
    bool menuShown = false;
    whenMenuShows([&menuShown](QMenu& menu) {
        menuShown = true;
        // A failed ASSERT leaves only this lambda, not the test. The size is checked first because
        // the next lines use the first action.
        ASSERT_EQ(menu.actions().size(), 1);
        EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("Remove GPS clip"));
        menu.setActiveAction(menu.actions()[0]);
        QTest::keyClick(&menu, Qt::Key_Return);
    });
    // After the drag the clip starts at x 116 + 450 = 566, so x 700 is still on it.
    QTest::mousePress(viewport, Qt::RightButton, {}, QPoint(700, 50));
    ASSERT_TRUE(waitUntil([&] { return menuShown; }));
    drainEvents();
    EXPECT_TRUE(project.timeline()->gpsStagingClips->empty());
}

// A second button pressed mid-drag opens the menu while the first is still held; its release then
// goes to the menu, so the drag must end at that press, not stay open and swallow later edits.
TEST_F(GpsRowTest, ASecondButtonMidDragEndsTheDragFirst) {
    project.setTimelinePxPerMs(0.2);
    project.setTimelinePxPerMs(kGpsZoom);
    TimelineTrackView view(project, panel);
    view.resize(1100, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    drainEvents();
    QWidget* viewport = view.viewport();
    const std::size_t undoBefore = project.undoStack().size();
    // No release of the left button is sent in this test, so only the second press can end the
    // drag.
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(700, 50));
    QTest::mouseMove(viewport, QPoint(650, 50));
    bool dismissed = false;
    whenMenuShows([&dismissed](QMenu& menu) {
        dismissed = true;
        QTest::keyClick(&menu, Qt::Key_Escape);
    });
    QTest::mousePress(viewport, Qt::RightButton, {}, QPoint(650, 50));
    ASSERT_TRUE(waitUntil([&] { return dismissed; }));
    drainEvents();
    EXPECT_FALSE(project.isEditTransactionOpen());
    EXPECT_EQ(project.undoStack().size(), undoBefore + 1);
    EXPECT_DOUBLE_EQ(staging()->timelineStartMs, 4500.0);

    // If the drag's transaction were still open, this removal could not show up as a second step
    // on the stack.
    project.deleteGpsStagingClip("g");
    EXPECT_EQ(project.undoStack().size(), undoBefore + 2) << "a later edit is its own step";
}

}  // namespace
}  // namespace orvelle
