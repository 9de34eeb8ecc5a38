/*
 * Deletes video clips from a small project and checks when the panel's notice about a ripple edit
 * can still take that edit back. Deleting "b" also removes the overlay on it, so one notice
 * arrives through the panel's signal and lands in a list. Work the panel defers to the end of the
 * frame sits in a queue until a test runs it. The undo then restores the deletion only while no
 * newer edit has been made.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "state/model/project_state.h"
#include "support/timeline_builders.h"
#include "timeline_panel/model/timeline_panel_state.h"

namespace orvelle {
namespace {

using namespace testing;

// A panel over a project with a clip "b" whose deletion takes the overlay on it along; the end
// of the frame runs when the test says.
class TimelineRippleNoticeTest : public ::testing::Test {
protected:
    TimelineRippleNoticeTest() {
        Project loaded;
        loaded.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
        loaded.timeline =
            timelineOf({videoClip("a", 0, 3000), videoClip("b", 3000, 3000)}, {overlayClip("onB", 0, 3500, 4500)});
        project.loadProject(loaded);
        QObject::connect(&panel, &TimelinePanelState::rippleNoticeRequested,
                         [this](const QString& text) { notices.push_back(text); });
    }
    // The queue is emptied before the tasks run, so a task that defers more work adds to a fresh
    // queue for the next call and cannot disturb this loop.
    void runFrameEnd() {
        auto tasks = std::exchange(afterFrame, {});
        for (auto& task : tasks) task();
    }
    std::size_t videoClipCount() const { return project.timeline()->videoClips->size(); }

    ProjectState project{nullptr};
    std::vector<std::function<void()>> afterFrame;
    TimelinePanelState panel{project, {.afterThisFrame = [this](QObject*, std::function<void()> task) {
                                 afterFrame.push_back(std::move(task));
                             }}};
    std::vector<QString> notices;
};

TEST_F(TimelineRippleNoticeTest, UndoTakesBackTheRippleEdit) {
    project.deleteVideoClip("b");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_FALSE(notices[0].isEmpty());
    runFrameEnd();
    panel.undoRippleNoticeEdit();
    EXPECT_EQ(videoClipCount(), 2u);
}

TEST_F(TimelineRippleNoticeTest, UndoAfterALaterEditLeavesThatEdit) {
    project.deleteVideoClip("b");
    runFrameEnd();
    project.deleteVideoClip("a");  // a later edit without a cascade
    ASSERT_EQ(videoClipCount(), 0u);
    panel.undoRippleNoticeEdit();
    // Zero means the undo restored neither "a" nor "b"; a blind undo of the newest edit would have
    // brought "a" back and given 1.
    EXPECT_EQ(videoClipCount(), 0u);
    EXPECT_EQ(notices.size(), 1u);
}

}  // namespace
}  // namespace orvelle
