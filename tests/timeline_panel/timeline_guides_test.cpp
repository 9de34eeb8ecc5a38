/*
 * Checks the marks the panel state keeps for its view: the hover marker and time, the snap guide,
 * and the clips a delete would take along. Hover time and snap guide are put off to the end of the
 * frame, which the fixture replaces with a task list that endFrame runs by hand. Delete previews
 * are worked out on a thread pool instead, so those tests call refreshDeletePreview and then
 * settleDeletePreview before they read the result. Counters on the panel's signals show that
 * repeated or unchanged values cause no extra notices.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QCoreApplication>
#include <QThreadPool>

#include "state/model/project_state.h"
#include "support/timeline_builders.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/panel_test_values.h"
#include "util/model/behind_ui_pool.h"

namespace orvelle {
namespace {

using namespace testing;

// A panel state over a 10 s timeline whose frame ends when the test says.
class TimelineGuidesTest : public ::testing::Test {
protected:
    TimelineGuidesTest() {
        project.applyTimeline(timelineOf({videoClip("v", 0, 10000)}));
        // Hover times depend on this layout pass: with 0.04 px per ms and time zero at x 116, the
        // 10 s timeline ends at x 516.
        panel.takeLayoutPass(TimelineLayout(project.timeline(), {.projectPxPerMs = 0.04, .maxWidthPx = 900}), 0.0);
        QObject::connect(&panel, &TimelinePanelState::hoverChanged, [this] { ++hoverNotices; });
        QObject::connect(&panel, &TimelinePanelState::snapGuideChanged, [this] { ++guideNotices; });
    }
    // The delete previews worked out behind the UI thread have come back and been taken.
    static void settleDeletePreview() {
        // The order matters: the pool has to finish first, so that its results are already queued
        // when the events are delivered. The other way round, a late result would stay in the
        // queue.
        behindUiPool().waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    void endFrame() {
        // The list is taken out before it is run. A task that asks for another one then adds it to
        // the next frame, rather than growing the vector while the loop walks it.
        auto tasks = std::exchange(afterFrame, {});
        for (auto& task : tasks) task();
    }

    ProjectState project{nullptr};
    // Declared before the panel, whose callback below pushes into it, so it exists for as long as
    // the panel does.
    std::vector<std::function<void()>> afterFrame;
    TimelinePanelState panel{project, {.afterThisFrame = [this](QObject*, std::function<void()> task) {
                                 afterFrame.push_back(std::move(task));
                             }}};
    int hoverNotices = 0;
    int guideNotices = 0;
};

TEST_F(TimelineGuidesTest, HoverTakesOneTimeAFrameAndDropsTinyMoves) {
    panel.handleHover(200.0, 0.04, false);
    panel.handleHover(300.0, 0.04, false);
    EXPECT_EQ(panel.hoverX(), 300.0) << "the marker follows at once";
    EXPECT_FALSE(panel.hoverMs().has_value());
    ASSERT_EQ(afterFrame.size(), 1u) << "one update a frame";
    endFrame();
    // The later x wins: (300 - 116) / 0.04 = 4600 ms.
    EXPECT_EQ(panel.hoverMs(), 4600.0);

    // 0.3 ms of time either way is the same instant.
    panel.handleHover(300.0 + 0.3 * 0.04, 0.04, false);
    endFrame();
    panel.handleHover(300.0 - 0.3 * 0.04, 0.04, false);
    endFrame();
    // The four calls so far gave 200, 300 and then times of 4600.3 and 4599.7 ms. Only the first
    // frame brought a new time, so the signal reports time changes and not each move of the
    // marker.
    EXPECT_EQ(hoverNotices, 1);
    // Past the end the time stays at the end.
    panel.handleHover(5000.0, 0.04, false);
    endFrame();
    EXPECT_EQ(panel.hoverMs(), 10000.0);

    // Positions that are not finite are ignored: the last good marker stays rather than being
    // cleared.
    for (const double bad : {kPanelNaN, kPanelInf}) {
        panel.handleHover(bad, 0.04, false);
        EXPECT_EQ(panel.hoverX(), 5000.0);
    }
    panel.handleHover(400.0, 0.04, true);
    EXPECT_EQ(panel.hoverX(), 5000.0) << "an empty timeline has no hover";
    // One pixel left of time zero at x 116 is outside the content. Marker and time are cleared at
    // once, without waiting for the frame to end.
    panel.handleHover(115.0, 0.04, false);
    EXPECT_FALSE(panel.hoverX().has_value());
    EXPECT_FALSE(panel.hoverMs().has_value());
    endFrame();
    EXPECT_FALSE(panel.hoverMs().has_value()) << "a cleared hover takes no late time";
}

TEST_F(TimelineGuidesTest, TheSnapGuideTakesTheLastValueOfAFrame) {
    panel.setSnapGuide(1000.0);
    panel.setSnapGuide(2000.0);
    EXPECT_FALSE(panel.snapGuideMs().has_value());
    endFrame();
    // Both calls fall into one frame, so 1000 is never shown and listeners hear of one change
    // only.
    EXPECT_EQ(panel.snapGuideMs(), 2000.0);
    EXPECT_EQ(guideNotices, 1);

    panel.setSnapGuide(2000.0);  // the same anchor again: nothing
    EXPECT_TRUE(afterFrame.empty());
    // Clearing goes through the end of the frame as well, hence the call to endFrame before the
    // check.
    panel.clearDragState();
    endFrame();
    EXPECT_FALSE(panel.snapGuideMs().has_value());

    panel.setSnapGuide(3000.0);
    // The update for 3000 was asked for before the dispose and is still in the list. When it runs,
    // it must find the panel disposed and change nothing.
    panel.dispose();
    endFrame();
    EXPECT_FALSE(panel.snapGuideMs().has_value()) << "a panel gone by the frame's end shows nothing";
}

TEST_F(TimelineGuidesTest, TheDeletePreviewMarksWhatTheDeleteWouldTakeAlong) {
    // "b" alone lies under overlay "onB" and audio "aB"; "trimmed" reaches past it onto "a".
    project.applyTimeline(
        timelineOf({videoClip("a", 0, 3000), videoClip("b", 3000, 3000)},
                   {overlayClip("onB", 0, 3500, 4500), overlayClip("trimmed", 1, 2000, 4000)})
            ->copyWith({.audioTracks = makeSharedList<AudioTrack::Ptr>({panelAudioTrack("t1")}),
                        .audioClips = makeSharedList<AudioClip::Ptr>({audioClip("aB", 3200, 2000, "t1")})}));
    panel.refreshDeletePreview();
    EXPECT_TRUE(panel.deletePreviewIds().empty()) << "nothing selected";
    project.selectVideoClip("b");
    panel.refreshDeletePreview();
    settleDeletePreview();
    EXPECT_EQ(panel.deletePreviewIds(), (std::set<std::string>{"onB", "aB"}));
    // "trimmed" starts over "a" but runs on to 4000, over "b", so deleting "a" takes nothing along
    // either.
    project.selectVideoClip("a");
    panel.refreshDeletePreview();
    EXPECT_TRUE(panel.deletePreviewIds().empty()) << "another clip's marks are dropped at once";
    settleDeletePreview();
    EXPECT_TRUE(panel.deletePreviewIds().empty());
    project.selectVideoClip("b");
    panel.refreshDeletePreview();
    settleDeletePreview();
    EXPECT_EQ(panel.deletePreviewIds(), (std::set<std::string>{"onB", "aB"})) << "selected again";
    // An edit with the same selection: the overlay moved over "a" is no longer taken along.
    project.applyTimeline(project.timeline()->copyWith(
        {.overlayClips = makeSharedList<OverlayClip::Ptr>(
             {overlayClip("onB", 0, 500, 1500), overlayClip("trimmed", 1, 2000, 4000)})}));
    panel.refreshDeletePreview();
    settleDeletePreview();
    // "onB" now spans 500 to 1500, over "a" alone; the audio clip from 3200 to 5200 was not
    // touched and stays marked.
    EXPECT_EQ(panel.deletePreviewIds(), (std::set<std::string>{"aB"})) << "read again after the edit";
}

TEST_F(TimelineGuidesTest, EditsThatKeepTheSelectionSettleOnTheDeleteOfTheTimelineShownLast) {
    // "b" stays selected through every edit; the marks worked out beside the UI thread must be
    // those of the newest timeline, never of one an edit already replaced.
    const auto withItems = [](std::vector<OverlayClip::Ptr> overlays, std::vector<AudioClip::Ptr> audio) {
        // Clip "b" covers 3000 to 6000 in each timeline built here, with a neighbour on both sides
        // for items to reach into.
        return timelineOf({videoClip("a", 0, 3000), videoClip("b", 3000, 3000), videoClip("c", 6000, 3000)},
                          std::move(overlays))
            ->copyWith({.audioTracks = makeSharedList<AudioTrack::Ptr>({panelAudioTrack("t1")}),
                        .audioClips = makeSharedList(std::move(audio))});
    };
    project.applyTimeline(withItems({overlayClip("o1", 0, 3500, 4500)}, {}));
    project.selectVideoClip("b");
    panel.refreshDeletePreview();
    settleDeletePreview();
    ASSERT_EQ(panel.deletePreviewIds(), (std::set<std::string>{"o1"}));
    int notices = 0;
    QObject::connect(&panel, &TimelinePanelState::deletePreviewChanged, [&notices] { ++notices; });

    struct Edit {
        const char* what;
        std::vector<Timeline::Ptr> steps;  // applied one after another without a frame between
        std::set<std::string> marked;
        int notices;
    };
    // The rows build on each other: each starts from the marks the row before it left, so moving a
    // row changes the notices expected. In the first, "o1" only shifts within "b", the set stays
    // the same and nobody is notified.
    const std::vector<Edit> edits = {
        {"nothing the delete takes changes", {withItems({overlayClip("o1", 0, 3600, 4600)}, {})}, {"o1"}, 0},
        {"an audio clip put under b", {withItems({overlayClip("o1", 0, 3600, 4600)},
                                                 {audioClip("s1", 3100, 1000, "t1")})}, {"o1", "s1"}, 1},
        {"the overlay moved over a and c",
         {withItems({overlayClip("o1", 0, 2000, 7000)}, {audioClip("s1", 3100, 1000, "t1")})}, {"s1"}, 1},
        {"three edits in a row, the last one counts",
         {withItems({overlayClip("o1", 0, 3500, 4500)}, {}), withItems({}, {audioClip("s1", 100, 500, "t1")}),
          withItems({overlayClip("o2", 1, 4000, 5000)}, {audioClip("s2", 3000, 2000, "t1")})},
         {"o2", "s2"}, 1},
        {"everything moved off b", {withItems({overlayClip("o2", 1, 100, 900)}, {})}, {}, 1},
    };
    for (const Edit& edit : edits) {
        notices = 0;
        for (const Timeline::Ptr& step : edit.steps) {
            project.applyTimeline(step);
            // With the same selection the old marks stay until the new result is in. Dropping them
            // here would notify even for the first row, which expects no notice.
            panel.refreshDeletePreview();
        }
        // Settled once after the last step, not after each one, so results for replaced timelines
        // may still be under way and must not win.
        settleDeletePreview();
        EXPECT_EQ(panel.deletePreviewIds(), edit.marked) << edit.what;
        EXPECT_EQ(notices, edit.notices) << edit.what;
        // The hand-written expectation is checked a second time against the project: overlays and
        // audio clips its own preview lists for "b", joined into one set.
        std::set<std::string> whole;
        for (const auto& ids : {project.previewDeleteCascade("b")->removedOverlayIds,
                                project.previewDeleteCascade("b")->removedAudioClipIds}) {
            whole.insert(ids.begin(), ids.end());
        }
        EXPECT_EQ(panel.deletePreviewIds(), whole) << edit.what << ": the delete's own cascade";
    }
}

}  // namespace
}  // namespace orvelle
