#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "state/model/project_state.h"
#include "support/manual_delays.h"
#include "support/timeline_builders.h"
#include "text/model/text_overlay_data.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/panel_test_values.h"

namespace orvelle {
namespace {

using namespace testing;

constexpr double kOverlayZoom = 0.1;  // 10 ms a pixel: 4 px is 40 ms, 8 px is 80 ms

// Footage "v" 0–20 s. Overlay row 1: the text clip "t" 8–11 s alone; row 0: gauges "g" 1–3 s and
// "h" 5–7 s. Frames, delays and the clock move when the test says.
class OverlayClipGesturesTest : public ::testing::Test {
protected:
    OverlayClipGesturesTest() {
        OverlayClip::Ptr text =
            overlayClip("t", 1, 8000, 11000, "textOverlay")->copyWith({.text = TextOverlayData::defaultOverlay()});
        Project loaded;
        loaded.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
        loaded.timeline = timelineOf({videoClip("v", 0, 20000)},
                                     {overlayClip("g", 0, 1000, 3000), overlayClip("h", 0, 5000, 7000), text});
        project.loadProject(loaded);
        project.setPlayheadMs(15000);
    }
    void endFrame() {
        auto tasks = std::exchange(afterFrame, {});
        for (auto& task : tasks) task();
    }
    void fireDelays(int delayMs) {
        delays.fire(delayMs);
        QCoreApplication::processEvents();
    }
    OverlayClip::Ptr overlay(const std::string& id) const {
        for (const auto& clip : *project.timeline()->overlayClips) {
            if (clip->clipId == id) return clip;
        }
        return nullptr;
    }
    TimelineLayout layout() const {
        return TimelineLayout(
            project.timeline(),
            {.projectPxPerMs = kOverlayZoom, .maxWidthPx = 1200, .pendingNewOverlayRow = panel.pendingNewOverlayRow()});
    }
    // The stack y of the middle of an overlay row.
    double rowMiddle(int64_t track) const { return layout().overlayRowTop(track) + 20.0; }
    std::optional<OverlayClipPreview> shown(const std::string& id) const {
        const auto* holder = panel.findOverlayClipPreviewHolder(id);
        return holder ? holder->value() : std::nullopt;
    }

    ProjectState project{nullptr};
    std::vector<std::function<void()>> afterFrame;
    ManualDelays delays;
    int64_t clockUs = 1'000'000;
    TimelinePanelState panel{
        project,
        {.nowUs = [this] { return clockUs; },
         .delay = delays.delay(),
         .afterThisFrame = [this](QObject*, std::function<void()> task) { afterFrame.push_back(std::move(task)); }}};
};

TEST_F(OverlayClipGesturesTest, APressAndReleaseThatChangeNothingLeaveNoTrace) {
    const auto undoBefore = project.undoStack().size();
    const auto saveBefore = project.saveRevision();
    // A plain click, then a wiggle of 0.02 px (0.2 ms) on the body, then a trim that came back.
    panel.beginOverlayClipMove(overlay("g"));
    panel.finishOverlayClipGesture();
    panel.beginOverlayClipMove(overlay("g"));
    panel.updateOverlayClipMove(0.02, rowMiddle(0), layout());
    panel.finishOverlayClipGesture();
    panel.beginOverlayClipTrim(overlay("g"));
    panel.updateOverlayClipTrimEnd(30, kOverlayZoom);
    panel.updateOverlayClipTrimEnd(-30, kOverlayZoom);
    panel.finishOverlayClipGesture();
    endFrame();
    EXPECT_EQ(project.undoStack().size(), undoBefore);
    EXPECT_EQ(project.saveRevision(), saveBefore);
    EXPECT_EQ(overlay("g")->timelineStartMs, 1000);
    EXPECT_FALSE(project.isEditTransactionOpen());
    EXPECT_EQ(project.selectedOverlayClipId(), "g");
}

TEST_F(OverlayClipGesturesTest, EachMoveOrTrimIsOneUndoStepWithinItsLimits) {
    struct Case {
        const char* what;
        std::string clipId;
        int gesture;  // 0 move, 1 start trim, 2 end trim
        std::vector<double> steps;
        double startMs, endMs;
    };
    const std::vector<Case> cases = {
        {"a move in several steps", "g", 0, {20, 30, 10}, 1600, 3600},
        {"a move never starts before 0", "g", 0, {-500}, 0, 2000},
        {"a start trim", "g", 1, {-30}, 700, 3000},
        {"a gauge keeps 50 ms", "g", 2, {-1000}, 1000, 1050},
        {"a text keeps 1000 ms", "t", 2, {-1000}, 8000, 9000},
        {"a text start keeps 1000 ms", "t", 1, {1000}, 10000, 11000},
        {"an end trim has no upper bound", "t", 2, {1500}, 8000, 26000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto undoBefore = project.undoStack().size();
        const OverlayClip::Ptr before = overlay(c.clipId);
        c.gesture == 0 ? panel.beginOverlayClipMove(before) : panel.beginOverlayClipTrim(before);
        for (double dx : c.steps) {
            if (c.gesture == 0) panel.updateOverlayClipMove(dx, rowMiddle(before->trackIndex), layout());
            if (c.gesture == 1) panel.updateOverlayClipTrimStart(dx, kOverlayZoom);
            if (c.gesture == 2) panel.updateOverlayClipTrimEnd(dx, kOverlayZoom);
        }
        endFrame();
        // Nothing is written while the pointer drags.
        EXPECT_EQ(overlay(c.clipId)->timelineStartMs, before->timelineStartMs);
        panel.finishOverlayClipGesture();
        endFrame();
        EXPECT_EQ(overlay(c.clipId)->timelineStartMs, c.startMs);
        EXPECT_EQ(overlay(c.clipId)->timelineEndMs, c.endMs);
        EXPECT_EQ(project.undoStack().size(), undoBefore + 1);
        EXPECT_FALSE(shown(c.clipId)) << "the preview ends with the gesture";
        project.undo();
        EXPECT_EQ(overlay(c.clipId)->timelineEndMs, before->timelineEndMs);
    }
}

TEST_F(OverlayClipGesturesTest, AMoveOntoABusyRowShowsTheFreeStartWhileDragging) {
    // "g" dragged 350 px right would start at 4.5 s, over "h" (5–7 s): the nearest free start on
    // its row is 3 s, where it ends as "h" begins.
    panel.beginOverlayClipMove(overlay("g"));
    panel.updateOverlayClipMove(350, rowMiddle(0), layout());
    endFrame();
    ASSERT_TRUE(shown("g"));
    EXPECT_EQ(shown("g")->timelineStartMs, 3000);
    EXPECT_EQ(shown("g")->timelineEndMs, 5000);
    EXPECT_TRUE(shown("g")->paintOnlyMove);
    // The picture follows through the project's live overlay list.
    ASSERT_TRUE(project.overlayDragPreviewClips());
    panel.finishOverlayClipGesture();
    EXPECT_EQ(overlay("g")->timelineStartMs, 3000);
    EXPECT_FALSE(project.overlayDragPreviewClips());
}

TEST_F(OverlayClipGesturesTest, DraggingAboveTheTopRowCreatesARowUnlessTheClipIsAloneThere) {
    // "g" (row 0) pulled above the top row: a new row 2 ("O3") is offered and made on release.
    panel.beginOverlayClipMove(overlay("g"));
    panel.updateOverlayClipMove(0, 2.0, layout());
    EXPECT_EQ(panel.pendingNewOverlayRow(), 2);
    EXPECT_EQ(panel.overlayMoveTargetRow(), 2);
    EXPECT_EQ(panel.overlayMoveOutcomePill(2), "Creates O3");
    // The layout shows the new row on top, and the clip is drawn two rows up from row 0 (now the
    // third row).
    panel.updateOverlayClipMove(0, 2.0, layout());
    endFrame();
    ASSERT_TRUE(shown("g"));
    EXPECT_EQ(shown("g")->rowDelta, -2);
    panel.finishOverlayClipGesture();
    EXPECT_EQ(overlay("g")->trackIndex, 2);
    EXPECT_FALSE(panel.pendingNewOverlayRow());

    // Now "t" is alone on row 1 and "g" alone on the top row 2: pulling "g" up keeps it there.
    panel.beginOverlayClipMove(overlay("g"));
    panel.updateOverlayClipMove(0, 1.0, layout());
    EXPECT_EQ(panel.overlayMoveTargetRow(), 2);
    EXPECT_FALSE(panel.pendingNewOverlayRow());
    panel.finishOverlayClipGesture();
    EXPECT_EQ(overlay("g")->trackIndex, 2);
    // Moving to an existing row says so.
    panel.beginOverlayClipMove(overlay("t"));
    panel.updateOverlayClipMove(0, rowMiddle(0), layout());
    EXPECT_EQ(panel.overlayMoveOutcomePill(*panel.overlayMoveTargetRow()), "Move to O1");
    panel.cancelOverlayClipGesture();
    EXPECT_EQ(overlay("t")->trackIndex, 1);
}

TEST_F(OverlayClipGesturesTest, TrimEdgesSnapFromFourPixelsAndThePlayheadFromEight) {
    project.setPlayheadMs(6000);
    struct Case {
        const char* what;
        double dx;  // the end of "g" (3 s) dragged by this many px
        double endMs;
    };
    const std::vector<Case> cases = {
        {"3 px short of the start of h", 197, 5000},
        {"5 px short of it", 195, 4950},
        {"7 px short of the playhead", 293, 6000},
        {"9 px short of the playhead", 291, 5910},
        // The edge passed 5 s on its way: it is not pulled back.
        {"3 px past the start of h", 203, 5030},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel.beginOverlayClipTrim(overlay("g"));
        panel.updateOverlayClipTrimEnd(c.dx, kOverlayZoom);
        EXPECT_EQ(panel.overlayPreviewEndMs(), c.endMs);
        panel.cancelOverlayClipGesture();
    }
}

TEST_F(OverlayClipGesturesTest, ATrimReleasedDuringPlaybackIsSavedOnceItStops) {
    project.setPlaying(true);
    QSignalSpy changed(&project, &ProjectState::changed);
    const auto saveBefore = project.saveRevision();
    panel.beginOverlayClipTrim(overlay("h"));
    changed.clear();
    panel.updateOverlayClipTrimEnd(100, kOverlayZoom);
    endFrame();
    panel.finishOverlayClipGesture();
    // Applied at once, without a save or a notification; the clip keeps its final preview.
    EXPECT_EQ(overlay("h")->timelineEndMs, 8000);
    EXPECT_EQ(project.saveRevision(), saveBefore);
    EXPECT_EQ(changed.count(), 0);
    ASSERT_TRUE(shown("h"));
    EXPECT_EQ(shown("h")->timelineEndMs, 8000);
    // Still playing at the retry: it waits again.
    fireDelays(700);
    EXPECT_EQ(project.saveRevision(), saveBefore);
    EXPECT_EQ(delays.count(700), 1);
    project.setPlaying(false);
    EXPECT_GT(project.saveRevision(), saveBefore);
    EXPECT_GE(changed.count(), 1);
    fireDelays(700);
    endFrame();
    EXPECT_FALSE(shown("h"));
    EXPECT_EQ(project.undoStack().size(), 1u);
}

TEST_F(OverlayClipGesturesTest, APanelClosedBeforePlaybackStopsStillSavesTheHeldEdit) {
    project.setPlaying(true);
    const auto saveBefore = project.saveRevision();
    panel.beginOverlayClipMove(overlay("h"));
    panel.updateOverlayClipMove(100, rowMiddle(0), layout());
    endFrame();
    panel.finishOverlayClipGesture();
    EXPECT_EQ(project.saveRevision(), saveBefore);
    panel.dispose();
    EXPECT_GT(project.saveRevision(), saveBefore);
    EXPECT_EQ(overlay("h")->timelineStartMs, 6000);
}

TEST_F(OverlayClipGesturesTest, TrimPreviewsDuringPlaybackComeAtMostEvery33Ms) {
    project.setPlaying(true);
    panel.beginOverlayClipTrim(overlay("h"));
    panel.updateOverlayClipTrimEnd(10, kOverlayZoom);
    endFrame();
    EXPECT_EQ(shown("h")->timelineEndMs, 7100);
    clockUs += 10'000;
    panel.updateOverlayClipTrimEnd(10, kOverlayZoom);
    panel.updateOverlayClipTrimEnd(10, kOverlayZoom);
    endFrame();
    EXPECT_EQ(shown("h")->timelineEndMs, 7100) << "held for the rest of the 33 ms";
    EXPECT_EQ(delays.count(23), 1) << "one timer for the newest value";
    fireDelays(23);
    endFrame();
    EXPECT_EQ(shown("h")->timelineEndMs, 7300);
    panel.cancelOverlayClipGesture();
}

TEST_F(OverlayClipGesturesTest, RemovingAClipEndsItsGestureAndItsPreview) {
    panel.beginOverlayClipMove(overlay("g"));
    panel.updateOverlayClipMove(20, rowMiddle(0), layout());
    endFrame();
    ASSERT_TRUE(shown("g"));
    panel.removeOverlayClipFromTimeline("g");
    EXPECT_FALSE(overlay("g"));
    EXPECT_FALSE(panel.overlayGestureClipId());
    EXPECT_FALSE(project.isEditTransactionOpen());
    EXPECT_FALSE(shown("g"));
    // One undo step brings it back.
    project.undo();
    EXPECT_TRUE(overlay("g"));
    // A release that arrives afterwards changes nothing.
    panel.finishOverlayClipGesture();
    EXPECT_TRUE(overlay("g"));
}

TEST_F(OverlayClipGesturesTest, InputsThatAreNoNumbersChangeNothing) {
    panel.beginOverlayClipMove(overlay("g"));
    panel.updateOverlayClipMove(kPanelNaN, rowMiddle(0), layout());
    panel.updateOverlayClipMove(kPanelInf, rowMiddle(0), layout());
    panel.updateOverlayClipMove(10, kPanelNaN, layout());
    endFrame();
    EXPECT_EQ(panel.overlayPreviewStartMs(), 1100);
    EXPECT_EQ(panel.overlayMoveTargetRow(), 0);
    panel.cancelOverlayClipGesture();
    panel.beginOverlayClipTrim(overlay("g"));
    panel.updateOverlayClipTrimStart(kPanelNaN, kOverlayZoom);
    panel.updateOverlayClipTrimEnd(10, kPanelNaN);
    EXPECT_EQ(panel.overlayPreviewStartMs(), 1000);
    EXPECT_EQ(panel.overlayPreviewEndMs(), 3000);
    panel.finishOverlayClipGesture();
    EXPECT_TRUE(project.undoStack().empty());
}

}  // namespace
}  // namespace orvelle
