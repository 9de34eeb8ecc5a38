#include <QDragEnterEvent>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/golden_image.h"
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
        project.setTimelinePxPerMs(0.05);
        project.setTimelinePxPerMs(0.04);
        auto text = TextOverlayData::defaultOverlay()->copyWith({.content = std::string("Hello\nthere")});
        Project loaded;
        loaded.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
        auto x = std::make_shared<TimelineTransition>(*transition("x", TimelineTransitionKind::crossDissolve, "b", "c"));
        x->durationMs = 1000;
        auto f = std::make_shared<TimelineTransition>(*transition("f", TimelineTransitionKind::fadeIn, std::nullopt, "a"));
        f->durationMs = 800;
        loaded.timeline =
            timelineOf({videoClip("a", 0, 5000), videoClip("b", 5000, 5000), videoClip("c", 10000, 6000)},
                       {overlayClip("t", 2, 500, 4000, "textOverlay")->copyWith({.text = text}),
                        overlayClip("m", 1, 0, 1800, "map"), overlayClip("g", 1, 2000, 6000, "airspeed"),
                        overlayClip("d", 0, 11000, 15000, "dirtbikeSpeed")})
                ->copyWith({.transitions = makeSharedList<TimelineTransition::Ptr>({x, f})});
        project.loadProject(loaded);
        project.setTimelinePxPerMs(0.04);
        project.toggleOverlayTrackHidden(2);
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
    TimelinePanelState panel{project};
    TimelineTrackView view{project, panel};
};

TEST_F(OverlayRowsViewTest, ClipsBadgesAndFadesLookAsTheirStateSays) {
    // Selected "g" (active, with its close button), "d" doomed by the selected video clip "c" is
    // selected instead, so: the gauge row shows g active and selected; the hidden row is faded.
    project.selectOverlayClip("g");
    drainEvents();
    EXPECT_TRUE(matchesGolden(viewport()->grab().toImage(), QStringLiteral("timeline_overlay_rows"), 8, 0.01));
    project.selectVideoClip("c");
    drainEvents();
    EXPECT_TRUE(panel.deletePreviewIds().contains("d"));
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
    EXPECT_EQ(project.undoStack().size(), 1u);
    // A click on the hidden row's clip selects it: it stays editable.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, centreOf("overlay-clip-t"));
    EXPECT_EQ(project.selectedOverlayClipId(), "t");
    EXPECT_EQ(project.undoStack().size(), 1u);
}

TEST_F(OverlayRowsViewTest, ABadgeDraggedSidewaysSetsItsDurationAndPulledAwayGoes) {
    const QPoint badge = centreOf("transition-badge-x");
    // 300 ms right of the cut at 0.04 px per ms is 12 px: 600 ms.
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

TEST_F(OverlayRowsViewTest, TheFreeCutsPlusFadesInUnderTheMouse) {
    auto* plus = viewport()->findChild<CutPointAffordance*>(QStringLiteral("transition-affordance-a>b"));
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->shownOpacity(), 0.0);
    QTest::mouseMove(plus, plus->rect().center());
    ASSERT_TRUE(waitUntil([&] { return plus->hovered(); }));
    ASSERT_TRUE(waitUntil([&] { return plus->shownOpacity() == 1.0; }));
    // With the split tool armed the cut has none.
    panel.enterSplitTool();
    drainEvents();
    EXPECT_FALSE(viewport()->findChild<CutPointAffordance*>(QStringLiteral("transition-affordance-a>b")));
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
    // Over row 0 (the third row) at 7 s.
    const TimelineLayout& layout = view.layout();
    const QPoint point(static_cast<int>(layout.xForMs(7000)),
                       static_cast<int>(layout.overlayRowTop(0) + 20 + kTimelineRulerHeightPx));
    QDropEvent drop(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport(), &drop);
    drainEvents();
    ASSERT_EQ(project.timeline()->overlayClips->size(), 5u);
    const OverlayClip::Ptr added = project.timeline()->overlayClips->back();
    EXPECT_EQ(added->overlayId, "heading");
    EXPECT_EQ(added->trackIndex, 0);
    EXPECT_NEAR(added->timelineStartMs, 7000, 25);
    EXPECT_EQ(project.selectedOverlayClipId(), added->clipId);
}

}  // namespace
}  // namespace orvelle
