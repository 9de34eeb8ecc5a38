/*
 * Drives trims and moves of video clips through a TimelinePanelState and checks both what the
 * panel shows while the pointer is down and what reaches the ProjectState on release. A gesture
 * runs as begin, update, then finish or cancel; the fixture's helpers stop after the update, so a
 * test can read the pending state before it ends the gesture. After-frame work and delays are
 * queued in the fixture instead of running, and a test that depends on them runs them by hand.
 * Undo stack size and save revision tell what a release recorded.
 */
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/json_write.h"
#include "state/model/project_state.h"
#include "support/timeline_builders.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/panel_test_values.h"

namespace orvelle {
namespace {

using namespace testing;

constexpr double kZoom = 0.1;  // 10 ms a pixel

// Main track: "a" 0–3 s, "b" 3–7 s (from source 1 s), "c" 7–10 s; track 1: "u" 2–4 s (from source
// 1 s). One 60 s asset. Frames and delays end when the test says.
class VideoClipGesturesTest : public ::testing::Test {
protected:
    VideoClipGesturesTest() {
        load({videoClip("a", 0, 3000), videoClip("b", 3000, 4000, 0, 1000), videoClip("c", 7000, 3000),
              videoClip("u", 2000, 2000, 1, 1000)});
    }
    void load(std::vector<VideoClip::Ptr> clips) {
        Project loaded;
        loaded.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
        loaded.timeline = timelineOf(std::move(clips));
        project.loadProject(loaded);
    }
    void endFrame() {
        // The queue is emptied before its tasks run, so a task that queues more work adds it to
        // the fresh list, for the next call, and does not disturb this loop.
        auto tasks = std::exchange(afterFrame, {});
        for (auto& task : tasks) task();
    }
    VideoClip::Ptr clip(const std::string& id) const { return project.videoClipById(id); }
    TimelineLayout layout() const {
        return TimelineLayout(project.timeline(), {.projectPxPerMs = kZoom, .maxWidthPx = 1200});
    }
    // Trims `id` by `dx` px at either end and returns the pending clip.
    VideoClip::Ptr trimmed(const std::string& id, double dx, bool endHandle) {
        // The gesture is left open on return: the caller reads the pending clip, then finishes or
        // cancels.
        panel.beginVideoClipTrim(clip(id));
        endHandle ? panel.updateVideoClipTrimEnd(dx, kZoom) : panel.updateVideoClipTrimStart(dx, kZoom);
        return panel.previewClipFor(clip(id));
    }
    // A move of `id` by (dx, dy) px ending over stack y `stackY`.
    void moveBy(const std::string& id, double dx, double dy, double stackY) {
        // Like a trim, the move stays open, and nothing is committed until the test calls
        // finishVideoClipMove.
        panel.beginVideoClipMove(clip(id), layout());
        panel.updateVideoClipMove(dx, dy, stackY, kZoom);
    }

    ProjectState project{nullptr};
    std::vector<std::function<void()>> afterFrame;
    std::vector<std::function<void()>> delays;
    // Declared after the project and both queues, so it is destroyed before them: it works on the
    // project, and its hooks push into the queues.
    TimelinePanelState panel{
        project,
        {.delay =
             [this](int) {
                 // Shared because std::function needs a copyable callable and a QPromise can only
                 // be moved. The copy in the queued task also keeps the promise alive; one
                 // destroyed unfinished would cancel its future.
                 auto promise = std::make_shared<QPromise<void>>();
                 promise->start();
                 delays.push_back([promise] { promise->finish(); });
                 return promise->future();
             },
         .afterThisFrame = [this](QObject*, std::function<void()> task) { afterFrame.push_back(std::move(task)); }}};
};

TEST_F(VideoClipGesturesTest, TrimsStopAtTheirLimits) {
    struct Case {
        const char* what;
        std::string clipId;
        double dx;
        bool endHandle;
        double startMs, sourceInMs, sourceOutMs;
    };
    // At 10 ms a pixel the drags ask for far more than the limits allow. "u" shows source
    // 1000–3000 ms: 1000 px left asks for 10 s, but only 1 s of source lies before it, so its
    // start goes from 2000 to 1000. Dragged right, its source start stops at 3000 - 50 = 2950, and
    // the timeline start moves by the same 1950 ms to 3950. "b" already ends at 7000, where "c"
    // begins, so its end cannot move.
    const std::vector<Case> cases = {
        {"end at the asset's end", "u", 100000, true, 2000, 1000, 60000},
        {"end 50 ms after the start", "u", -1000, true, 2000, 1000, 1050},
        {"end at the next clip of the track", "b", 500, true, 3000, 1000, 5000},
        {"start at source 0", "u", -1000, false, 1000, 0, 3000},
        {"start 50 ms before the end", "u", 1000, false, 3950, 2950, 3000},
        {"start over the left neighbour grows right", "b", -1000, false, 3000, 0, 5000},
    };
    for (const Case& c : cases) {
        const VideoClip::Ptr pending = trimmed(c.clipId, c.dx, c.endHandle);
        EXPECT_DOUBLE_EQ(pending->timelineStartMs, c.startMs) << c.what;
        EXPECT_DOUBLE_EQ(pending->sourceInMs, c.sourceInMs) << c.what;
        EXPECT_DOUBLE_EQ(pending->sourceOutMs, c.sourceOutMs) << c.what;
        // Ends the pending trim and its transaction, so that the next case starts from the loaded
        // timeline; "u" and "b" are used more than once.
        panel.cancelVideoClipGesture();
        project.discardEditTransaction();
    }
    // Numbers that are none leave the pending edit alone.
    trimmed("u", -50, true);
    // The trim before this took 50 px, 500 ms, off the source end: 3000 - 500 = 2500. That value
    // has to survive both a NaN distance and an infinite zoom.
    panel.updateVideoClipTrimEnd(kPanelNaN, kZoom);
    panel.updateVideoClipTrimEnd(10, kPanelInf);
    EXPECT_DOUBLE_EQ(panel.previewClipFor(clip("u"))->sourceOutMs, 2500.0);
}

TEST_F(VideoClipGesturesTest, AStartTrimLengtheningTheMainTrackSlidesTheClipsBeforeIt) {
    trimmed("b", -1000, false);  // 1 s longer at the start
    // These are the committed clips, still without the trim; the panel adds the pending edit when
    // it lays them out.
    const VideoClipList clips = project.timeline()->videoClips;
    std::map<std::string, std::pair<double, double>> boxes;
    for (const auto& shown : panel.videoClipVisualLayouts(clips)) {
        boxes[shown.clip->clipId] = {shown.startMs, shown.durationMs};
    }
    // While the pointer is down the right edge of "b" holds still: 2000 + 5000 = 7000, where "c"
    // starts. The extra second therefore shows on the left and pushes "a" to -1000. The release
    // turns this round: "b" starts at 3000 again, now 5000 long, and "c" moves to 8000.
    EXPECT_EQ(boxes["a"], std::make_pair(-1000.0, 3000.0));
    EXPECT_EQ(boxes["b"], std::make_pair(2000.0, 5000.0));
    EXPECT_EQ(boxes["c"], std::make_pair(7000.0, 3000.0)) << "the clips after it stay";
    EXPECT_EQ(boxes["u"], std::make_pair(2000.0, 2000.0));

    const std::size_t undoBefore = project.undoStack().size();
    panel.finishVideoClipTrimStart();
    EXPECT_EQ(project.undoStack().size(), undoBefore + 1) << "one gesture, one undo step";
    EXPECT_DOUBLE_EQ(clip("b")->sourceInMs, 0.0);
    EXPECT_DOUBLE_EQ(clip("c")->timelineStartMs, 8000.0) << "later clips pushed right";
}

// The commit and the end of its transaction are one change for the listeners, who then see the
// committed timeline; undo brings back the timeline from before the gesture exactly.
TEST_F(VideoClipGesturesTest, AReleasedTrimTellsTheListenersOnceAndUndoesExactly) {
    struct Case {
        const char* what;
        std::string clipId;
        double dx;
        bool endHandle;
    };
    const std::vector<Case> cases = {
        {"main track end, rippling what follows", "b", -100, true},
        {"main track start", "b", -50, false},
        {"upper track end", "u", 100, true},
        {"released where it started", "u", 0.04, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Timeline::Ptr before = project.timeline();
        // Undo is compared by content, as JSON text, so it need not bring back the same Timeline
        // object.
        const std::string textBefore = dumpJson(before->toJson());
        trimmed(c.clipId, c.dx, c.endHandle);
        std::vector<Timeline::Ptr> told;
        const QMetaObject::Connection listener =
            QObject::connect(&project, &ProjectState::changed, [&] { told.push_back(project.timeline()); });
        c.endHandle ? panel.finishVideoClipTrimEnd() : panel.finishVideoClipTrimStart();
        // The lambda holds a reference to `told`, which ends with this pass of the loop, so it
        // must be disconnected before the undo below and before the next case.
        QObject::disconnect(listener);
        ASSERT_LE(told.size(), 1u);
        if (!told.empty()) {
            EXPECT_EQ(told.front(), project.timeline()) << "told after the whole commit";
        }
        // A release that changed nothing left no undo step of its own, so an undo here would have
        // nothing of this case to take back. In the other cases the undo also restores the
        // timeline for the next one.
        if (dumpJson(project.timeline()->toJson()) == textBefore) continue;
        EXPECT_EQ(told.size(), 1u);
        project.undo();
        EXPECT_EQ(dumpJson(project.timeline()->toJson()), textBefore);
    }
}

TEST_F(VideoClipGesturesTest, AReleaseWithoutChangeRecordsNothing) {
    const std::size_t undoBefore = project.undoStack().size();
    trimmed("u", 0.04, true);  // 0.4 ms
    panel.finishVideoClipTrimEnd();
    EXPECT_EQ(project.undoStack().size(), undoBefore);
    // Even with nothing to record, the release has to close the transaction and drop the pending
    // clip.
    EXPECT_FALSE(project.isEditTransactionOpen());
    EXPECT_FALSE(panel.pendingClipId().has_value());
}

TEST_F(VideoClipGesturesTest, ATrimReleasedDuringPlaybackIsSavedOnceItStops) {
    project.setPlaying(true);
    const int64_t saved = project.saveRevision();
    trimmed("u", 100, true);
    panel.finishVideoClipTrimEnd();
    // 100 px is 1000 ms, which takes the source end from 3000 to 4000.
    EXPECT_DOUBLE_EQ(clip("u")->sourceOutMs, 4000.0) << "committed at once";
    EXPECT_EQ(project.saveRevision(), saved) << "but not saved while playing";
    ASSERT_EQ(delays.size(), 1u);
    // The old delays are moved out before the first is finished, so a new one queued in answer
    // lands in an empty list, and the count of 1 below can only be that new one.
    std::exchange(delays, {})[0]();
    QCoreApplication::processEvents();
    EXPECT_EQ(delays.size(), 1u) << "still playing: checked again";
    // No delay is finished after this, so the save has to come from the stop itself.
    project.setPlaying(false);
    EXPECT_GT(project.saveRevision(), saved);
    EXPECT_FALSE(project.deferredEditPending());
}

TEST_F(VideoClipGesturesTest, ATrimHeldBackIsSavedWhenThePanelGoesFirst) {
    project.setPlaying(true);
    const int64_t saved = project.saveRevision();
    {
        // A second panel with its default hooks, which none of the fixture's queues serve. Its
        // destruction at the closing brace is what the test is about.
        TimelinePanelState shortLived(project);
        shortLived.beginVideoClipTrim(clip("u"));
        shortLived.updateVideoClipTrimEnd(100, kZoom);
        shortLived.finishVideoClipTrimEnd();
        EXPECT_EQ(project.saveRevision(), saved);
    }
    // The project is still playing, so the end of the panel is what caused the save.
    EXPECT_GT(project.saveRevision(), saved);
}

TEST_F(VideoClipGesturesTest, MoveLabelsAndTargets) {
    // Rows: track 1 at stack y 14–86, the main track at 92–164; above 14 a new track.
    struct Case {
        const char* what;
        std::string clipId;
        double stackY;
        QString label;
    };
    for (const Case& c :
         {Case{"a main clip onto track 1", "b", 50, "Move to V2"}, Case{"above the rows", "b", 5, "Create V3"},
          Case{"track 1 down to the main track", "u", 120, "Move to V1 Main"},
          Case{"onto its own row", "u", 50, "Move to V2"}}) {
        // The same dx and dy go into each case; the stack y alone picks the target row. Track 0 is
        // labelled V1 Main and track 1 V2, so a new track above them is V3.
        moveBy(c.clipId, 0, -40, c.stackY);
        ASSERT_TRUE(panel.videoDragPreview().has_value()) << c.what;
        EXPECT_EQ(panel.videoDragPreview()->label, c.label) << c.what;
        panel.cancelVideoClipGesture();
    }
    EXPECT_FALSE(panel.videoDragPreview().has_value());

    // The last clip of the main track stays on it.
    load({videoClip("solo", 0, 3000), videoClip("u", 2000, 2000, 1)});
    // Stack y 5 gave "Create V3" for "b" above, but "solo" is the only clip on track 0 and may not
    // leave it empty.
    moveBy("solo", 0, -40, 5);
    EXPECT_EQ(panel.videoDragPreview()->label, QStringLiteral("Move to V1 Main"));
    EXPECT_EQ(panel.videoMoveTargetTrack(), 0);
}

TEST_F(VideoClipGesturesTest, AMoveIsOneUndoStepAndAShortPressOnlySelects) {
    const std::size_t undoBefore = project.undoStack().size();
    moveBy("u", 3, 0, 50);  // under 5 px
    // A press that never armed still selects its clip on release, but adds no undo step.
    EXPECT_FALSE(panel.videoMoveArmed());
    panel.finishVideoClipMove();
    EXPECT_EQ(project.selectedClipId(), std::optional<std::string>("u"));
    EXPECT_EQ(project.undoStack().size(), undoBefore);

    moveBy("u", 5, 0, 50);  // armed: 5 px, 50 ms later
    // Runs the work queued for after the frame before the ghost is read.
    endFrame();
    ASSERT_TRUE(panel.videoDragGhostOffset().has_value());
    // 5 px is 50 ms, so the start is 2050 ms: 205 px plus the 116 px header column makes 321. The
    // y of 14 is the top of the row of track 1.
    EXPECT_DOUBLE_EQ(panel.videoDragGhostOffset()->x(), 2050 * kZoom + 116);
    EXPECT_DOUBLE_EQ(panel.videoDragGhostOffset()->y(), 14.0);
    panel.finishVideoClipMove();
    EXPECT_EQ(project.undoStack().size(), undoBefore + 1);
    EXPECT_DOUBLE_EQ(clip("u")->timelineStartMs, 2050.0);

    // A release within 0.5 ms of where the clip was records nothing.
    panel.beginVideoClipMove(clip("u"), layout());
    panel.updateVideoClipMove(5, 0, 50, 100.0);  // 5 px at 100 px a ms: 0.05 ms
    panel.finishVideoClipMove();
    EXPECT_EQ(project.undoStack().size(), undoBefore + 1);
}

TEST_F(VideoClipGesturesTest, ARefusedMoveKeepsTheSelection) {
    project.selectVideoClip("a");
    moveBy("u", 100, 0, 50);
    // The clip goes while the pointer is down.
    project.applyTimeline(timelineOf({videoClip("a", 0, 3000)}), {.recordHistory = false});
    // Counted after the timeline was replaced, so that only the release is measured.
    const std::size_t undoBefore = project.undoStack().size();
    // "u" no longer exists, so the release must neither select it nor record a step, yet it still
    // has to close the transaction.
    panel.finishVideoClipMove();
    EXPECT_EQ(project.selectedClipId(), std::optional<std::string>("a"));
    EXPECT_EQ(project.undoStack().size(), undoBefore);
    EXPECT_FALSE(project.isEditTransactionOpen());
}

}  // namespace
}  // namespace orvelle
