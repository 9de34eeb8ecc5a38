#include <QMenu>
#include <QApplication>
#include <QDragEnterEvent>
#include <QEnterEvent>
#include <QTimer>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/menu_steps.h"
#include "support/golden_image.h"
#include "editors/view/transition_preview_row.h"
#include "support/timeline_builders.h"
#include "text/model/text_overlay_data.h"
#include "timeline/model/overlay_timeline_drag_payload.h"
#include "timeline/model/transition_timeline_drag_payload.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/view/cut_point_affordance.h"
#include "timeline_panel/view/timeline_track_view.h"

namespace orvelle {
namespace {

using namespace testing;

// The timeline body at 0.04 px per ms, shown offscreen: footage "a" 0–5 s and "b" 5–10 s meeting
// at a free cut, "c" 10–16 s after a 1 s cross dissolve "x", "a" fading in ("f"). Overlay row 2
// (hidden): text "t"; row 1: a map "m" and an airspeed gauge "g"; row 0: a dirtbike gauge "d" that
// deleting "c" takes along. The playhead at 2.5 s lies in "g" and "m".
class OverlayRowsViewTest : public ::testing::Test {
protected:
    OverlayRowsViewTest() {
        auto text = TextOverlayData::defaultOverlay()->copyWith({.content = std::string("Hello\nthere")});
        Project loaded;
        loaded.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
        auto x =
            std::make_shared<TimelineTransition>(*transition("x", TimelineTransitionKind::crossDissolve, "b", "c"));
        x->durationMs = 1000;
        auto f =
            std::make_shared<TimelineTransition>(*transition("f", TimelineTransitionKind::fadeIn, std::nullopt, "a"));
        f->durationMs = 800;
        loaded.timeline = timelineOf({videoClip("a", 0, 5000), videoClip("b", 5000, 5000), videoClip("c", 10000, 6000)},
                                     {overlayClip("t", 2, 500, 4000, "textOverlay")->copyWith({.text = text}),
                                      overlayClip("m", 1, 0, 1800, "map"), overlayClip("g", 1, 2000, 6000, "airspeed"),
                                      overlayClip("d", 0, 11000, 15000, "dirtbikeSpeed")})
                              ->copyWith({.transitions = makeSharedList<TimelineTransition::Ptr>({x, f})});
        project.loadProject(loaded);
        // A zoom of the user's: the first-clip fit leaves it alone.
        project.setTimelinePxPerMs(0.05);
        project.setTimelinePxPerMs(0.04);
        project.toggleOverlayTrackHidden(2);
        historyBefore = project.undoStack().size();
        project.setPlayheadMs(2500);
        view.resize(900, 360);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        drainEvents();
    }
    QWidget* viewport() { return view.viewport(); }
    QPoint centreOf(const QString& key) { return view.hitRegion(key).center(); }
    OverlayClip::Ptr overlay(const std::string& id) const {
        for (const auto& clip : *project.timeline()->overlayClips) {
            if (clip->clipId == id) return clip;
        }
        return nullptr;
    }

    ProjectState project{nullptr};
    std::size_t historyBefore = 0;
    TimelinePanelState panel{project};
    TimelineTrackView view{project, panel};
};

TEST_F(OverlayRowsViewTest, ClipsBadgesAndFadesLookAsTheirStateSays) {
    // "g" selected and active (under the playhead) with its close button, "m" active, the hidden
    // row's text faded; then "c" selected, which dooms "d".
    project.selectOverlayClip("g");
    drainEvents();
    EXPECT_TRUE(matchesGolden(viewport()->grab().toImage(), QStringLiteral("timeline_overlay_rows"), 8, 0.01));
    project.selectVideoClip("c");
    ASSERT_TRUE(waitUntil([&] { return panel.deletePreviewIds().contains("d"); }));
    drainEvents();
    EXPECT_TRUE(matchesGolden(viewport()->grab().toImage(), QStringLiteral("timeline_overlay_rows_doomed"), 8, 0.01));
}

TEST_F(OverlayRowsViewTest, DraggingAClipBodyMovesItInOneStep) {
    const QPoint from = centreOf("overlay-clip-g");
    QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(viewport(), from + QPoint(20, 0));
    QTest::mouseMove(viewport(), from + QPoint(40, 0));
    drainEvents();
    // Nothing is written during the drag; the clip is drawn where it would go.
    EXPECT_EQ(overlay("g")->timelineStartMs, 2000);
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, from + QPoint(40, 0));
    drainEvents();
    EXPECT_EQ(overlay("g")->timelineStartMs, 3000);
    EXPECT_EQ(project.selectedOverlayClipId(), "g");
    EXPECT_EQ(project.undoStack().size(), historyBefore + 1);
    // A click on the hidden row's clip selects it: it stays editable.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, centreOf("overlay-clip-t"));
    EXPECT_EQ(project.selectedOverlayClipId(), "t");
    EXPECT_EQ(project.undoStack().size(), historyBefore + 1);
}

TEST_F(OverlayRowsViewTest, AHandleTrimsTheClipAndTheCloseButtonRemovesIt) {
    const QRect box = view.hitRegion("overlay-clip-g");
    const QPoint handle(box.right() - 4, box.center().y());
    QTest::mousePress(viewport(), Qt::LeftButton, {}, handle);
    QTest::mouseMove(viewport(), handle + QPoint(10, 0));
    QTest::mouseMove(viewport(), handle + QPoint(20, 0));
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, handle + QPoint(20, 0));
    drainEvents();
    EXPECT_EQ(overlay("g")->timelineEndMs, 6500);
    EXPECT_EQ(project.selectedOverlayClipId(), "g");
    // The close button of the selected clip: 14 px square, 22 px in from the right, 4 px down.
    const QRect grown = view.hitRegion("overlay-clip-g");
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, QPoint(grown.right() + 1 - 22 - 7, grown.top() + 4 + 7));
    drainEvents();
    EXPECT_FALSE(overlay("g"));
    EXPECT_EQ(project.undoStack().size(), historyBefore + 2);
}

TEST_F(OverlayRowsViewTest, TheArmedSplitToolCutsTheClipUnderTheClick) {
    panel.enterSplitTool();
    drainEvents();
    EXPECT_EQ(view.hitRegion("timeline-cut-tool-layer"), viewport()->rect());
    EXPECT_EQ(viewport()->cursor().shape(), Qt::CrossCursor);
    const int rowY = static_cast<int>(view.layout().videoRowTop(0) + 36 + kTimelineRulerHeightPx);
    const QPoint over7s(static_cast<int>(view.layout().xForMs(7000)), rowY);
    QTest::mouseMove(viewport(), over7s);
    EXPECT_EQ(panel.splitHoverMs(), 7000);
    EXPECT_FALSE(panel.hoverX()) << "no hover marker while the tool is armed";
    // A press on a clip body under the layer moves nothing: the layer takes it.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, over7s);
    drainEvents();
    EXPECT_EQ(project.timeline()->videoClips->size(), 4u);
    EXPECT_FALSE(panel.splitToolActive());
    EXPECT_EQ(viewport()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(OverlayRowsViewTest, ABadgeDraggedSidewaysSetsItsDurationAndPulledAwayGoes) {
    // 300 ms right of the cut (x 516) at 0.04 px per ms is 12 px: 600 ms.
    const QPoint badge(516, centreOf("transition-badge-x").y());
    QTest::mousePress(viewport(), Qt::LeftButton, {}, badge);
    QTest::mouseMove(viewport(), badge + QPoint(6, 0));
    QTest::mouseMove(viewport(), badge + QPoint(12, 0));
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, badge + QPoint(12, 0));
    drainEvents();
    ASSERT_EQ(project.timeline()->transitions->size(), 2u);
    EXPECT_EQ(project.timeline()->transitions->front()->durationMs, 600);
    // A tap selects it.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, centreOf("transition-badge-x"));
    EXPECT_EQ(project.selectedTransitionId(), "x");
    const QPoint pulled = centreOf("transition-badge-x");
    QTest::mousePress(viewport(), Qt::LeftButton, {}, pulled);
    QTest::mouseMove(viewport(), pulled + QPoint(0, 10));
    QTest::mouseMove(viewport(), pulled + QPoint(0, 30));
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, pulled + QPoint(0, 30));
    drainEvents();
    EXPECT_EQ(project.timeline()->transitions->size(), 1u);
}

TEST_F(OverlayRowsViewTest, TheFreeCutsPlusFadesInUnderTheMouseAndOffersTheKinds) {
    auto* plus = viewport()->findChild<CutPointAffordance*>(QStringLiteral("transition-affordance-a>b"));
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->shownOpacity(), 0.0);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(plus, &enter);
    EXPECT_LT(plus->shownOpacity(), 1.0) << "it fades in";
    ASSERT_TRUE(waitUntil([&] { return plus->shownOpacity() == 1.0; }));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(plus, &leave);
    ASSERT_TRUE(waitUntil([&] { return plus->shownOpacity() == 0.0; }));

    // A press on the invisible control still opens the menu: six kinds; "Wipe" is the fifth.
    int rows = 0;
    whenMenuShows([&](QMenu& menu) {
        const auto found = menu.findChildren<TransitionPreviewRow*>();
        rows = static_cast<int>(found.size());
        ASSERT_EQ(rows, 6);
        QTest::mouseClick(found[4], Qt::LeftButton);
    });
    QTest::mouseClick(plus, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rows > 0; }));
    drainEvents();
    EXPECT_EQ(rows, 6);
    ASSERT_EQ(project.timeline()->transitions->size(), 3u);
    EXPECT_EQ(project.timeline()->transitions->back()->kind, TimelineTransitionKind::wipe);
    EXPECT_EQ(project.selectedTransitionId(), project.timeline()->transitions->back()->transitionId);

    // With the split tool armed free cuts have none.
    project.removeTransition(project.timeline()->transitions->back()->transitionId);
    panel.enterSplitTool();
    drainEvents();
    auto* gone = viewport()->findChild<CutPointAffordance*>(QStringLiteral("transition-affordance-a>b"));
    EXPECT_TRUE(!gone || !gone->isVisible());
}

TEST_F(OverlayRowsViewTest, InAppDragsAreTakenOnlyWhenTheyCanLand) {
    const auto accepts = [&](QMimeData& mime) {
        QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport(), &enter);
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(viewport(), &leave);
        return enter.isAccepted();
    };
    QMimeData wipe;
    writeTransitionTimelineDragPayload(wipe, {TimelineTransitionKind::wipe});
    QMimeData unknownKind;
    unknownKind.setData(kTransitionTimelineDragMimeType, R"({"kind":"spin"})");
    QMimeData fade;
    fade.setData(kTransitionTimelineDragMimeType, R"({"kind":"fadeIn"})");
    QMimeData unknownOverlay;
    unknownOverlay.setData(kOverlayTimelineDragMimeType, R"({"overlayId":"teleporter"})");
    EXPECT_TRUE(accepts(wipe));
    EXPECT_FALSE(accepts(unknownKind));
    EXPECT_FALSE(accepts(fade));
    EXPECT_FALSE(accepts(unknownOverlay));
    // One clip left: no cut for a transition.
    project.deleteVideoClip("b");
    project.deleteVideoClip("c");
    drainEvents();
    EXPECT_FALSE(accepts(wipe));
}

TEST_F(OverlayRowsViewTest, AnOverlayDroppedOnARowLandsThereAtThePointer) {
    QMimeData mime;
    writeOverlayTimelineDragPayload(mime, {.overlayId = "heading"});
    // Over row 1 (the second row) at 6.5 s, where a clip running to the footage's end fits.
    const TimelineLayout& layout = view.layout();
    const QPoint point(static_cast<int>(layout.xForMs(6500)),
                       static_cast<int>(layout.overlayRowTop(1) + 20 + kTimelineRulerHeightPx));
    QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport(), &enter);
    ASSERT_TRUE(view.dragHighlighted());
    QDropEvent drop(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport(), &drop);
    drainEvents();
    EXPECT_FALSE(view.dragHighlighted());
    ASSERT_EQ(project.timeline()->overlayClips->size(), 5u);
    const OverlayClip::Ptr added = project.timeline()->overlayClips->back();
    EXPECT_EQ(added->overlayId, "heading");
    EXPECT_EQ(added->trackIndex, 1);
    EXPECT_NEAR(added->timelineStartMs, 6500, 25);
    EXPECT_EQ(project.selectedOverlayClipId(), added->clipId);
}

}  // namespace
}  // namespace orvelle
